// Run inside a page of fw3 html: what a reader sees, measured by the browser.
// The result goes into <pre id="fw3-check"> as JSON.
(function () {
  const r = {texts: [], wrapped: [], narrow: [], tabs: [], overflow: false, stickyTop: null, stickyLeft: null};
  const probe = document.createElement('span');
  probe.textContent = '0000000000';
  document.body.appendChild(probe);
  const ch = probe.getBoundingClientRect().width / 10;
  probe.remove();
  for (const el of document.querySelectorAll('h2, p, th, td')) r.texts.push(el.innerText);
  // Cells keep their text on one line.
  for (const cell of document.querySelectorAll('td, th')) {
    if (!cell.firstChild) continue;
    const range = document.createRange();
    range.selectNodeContents(cell);
    const tops = new Set([...range.getClientRects()].filter(x => x.width > 0).map(x => Math.round(x.top)));
    if (tops.size > 1) r.wrapped.push(cell.textContent);
  }
  // Columns at least as wide as their stored widths.
  for (const table of document.querySelectorAll('table')) {
    const heads = table.querySelectorAll('thead th');
    let i = 0;
    for (const col of table.querySelectorAll('col')) {
      const n = Number(col.getAttribute('span') || 1), w = parseFloat(col.style.width);
      for (let k = 0; k < n; ++k, ++i)
        if (heads[i] && heads[i].getBoundingClientRect().width + 0.5 < w * ch) r.narrow.push(heads[i].textContent);
    }
  }
  // The column each tab reaches, counted from the text area's left edge.
  for (const p of document.querySelectorAll('section.text p')) {
    const left = p.closest('section').getBoundingClientRect().left;
    const columns = [...p.querySelectorAll('span.tab')].map(s => Math.round((s.getBoundingClientRect().right - left) / ch));
    if (columns.length) r.tabs.push(columns);
  }
  r.overflow = document.documentElement.scrollWidth > window.innerWidth + 1;
  // Scrolled to its end, a table box still shows its header row and first column.
  for (const box of document.querySelectorAll('div.table')) {
    if (box.scrollHeight <= box.clientHeight + 1) continue;
    box.scrollTop = box.scrollHeight;
    box.scrollLeft = box.scrollWidth;
    const top = box.getBoundingClientRect();
    r.stickyTop = Math.round(box.querySelector('thead th').getBoundingClientRect().top - top.top);
    const last = box.querySelector('tbody tr:last-child td');
    r.stickyLeft = Math.round(last.getBoundingClientRect().left - top.left);
    break;
  }
  const pre = document.createElement('pre');
  pre.id = 'fw3-check';
  pre.textContent = JSON.stringify(r);
  document.body.appendChild(pre);
})();
