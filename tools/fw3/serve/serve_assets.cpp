// The style sheet and the script of `fw3 serve`'s pages: served from the
// program itself, nothing from elsewhere.
#include "serve/serve_pages.h"

namespace fw3::cli {

// The sheet is a raw string with the delimiter CSS, so quotes and parentheses need no escapes.
// Route sends it under a policy of default-src 'none' with no font-src, so it names only fonts the
// reader's machine has. The selector html body outranks a plain body rule whichever comes later.
// In .layout, minmax(0,1fr) lets the second column become narrower than its content, so a wide
// page scrolls inside article.page instead of stretching the layout. The @media block has to stay
// last: its selectors weigh the same as those above, and between equals the later rule wins.
const char *ServeStyle() {
    return R"CSS(html body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;
  line-height:1.4;color:#1d1d1d;background:#fff}
a{color:#0b57a0}
header.top{display:flex;gap:1em;align-items:center;padding:.5em 1em;background:#f1f3f5;border-bottom:1px solid #d0d4d8}
header.top .home{font-weight:600;text-decoration:none}
header.top form{margin-left:auto}
header.top input{width:14em;max-width:40vw}
main{padding:0 1em 2em;max-width:80em}
h1{font-size:1.35em;margin:.8em 0 .3em;overflow-wrap:anywhere}
p{max-width:none}
.muted{color:#666}
.bad{color:#a4161a}
.progress,.meta,.count{color:#444;margin:.3em 0}
form.filter,form.search{margin:.6em 0;display:flex;flex-wrap:wrap;gap:.5em;align-items:center}
input,button{font:inherit;padding:.2em .4em}
form.search input{flex:1;min-width:10em;max-width:30em}
.scroll{overflow-x:auto}
table.docs{border-collapse:collapse;width:100%;font-size:.95em}
table.docs th,table.docs td{border-bottom:1px solid #e0e3e6;border-left:0;border-right:0;border-top:0;
  padding:.25em .6em;text-align:left;vertical-align:top;white-space:normal}
table.docs th{background:#f7f8f9;white-space:nowrap}
table.docs th a{text-decoration:none;color:inherit}
table.docs td.num{text-align:right;white-space:nowrap}
table.docs tr.folder td{font-weight:600;background:#fafbfc}
ol.hits li{margin:.4em 0}
.snippet{color:#333;font-size:.92em}
mark{background:#fde68a;color:inherit}
.downloads a{margin-right:.3em}
.layout{display:grid;grid-template-columns:minmax(12em,18em) minmax(0,1fr);gap:1.5em;align-items:start}
nav.toc{position:sticky;top:.5em;max-height:calc(100vh - 1em);overflow:auto;font-size:.9em;
  border-right:1px solid #e0e3e6;padding-right:.8em}
nav.toc h2{font-size:1em;margin:.2em 0}
nav.toc ol{padding-left:1.4em;margin:0}
nav.toc li.here{font-weight:600}
nav.pager{margin:.6em 0;display:flex;flex-wrap:wrap;gap:.6em;align-items:center}
nav.pager .where{font-weight:600}
article.page{font-family:"DejaVu Sans Mono","Courier New",monospace;overflow-x:auto;border-top:1px solid #e0e3e6;
  border-bottom:1px solid #e0e3e6;padding:.6em 0}
article.page h2{font-size:1.1em}
@media (max-width:50em){
  .layout{grid-template-columns:minmax(0,1fr)}
  nav.toc{position:static;max-height:12em;border-right:0;border-bottom:1px solid #e0e3e6;padding:0 0 .5em}
  header.top input{width:9em}
  main{padding:0 .6em 2em}
}
)CSS";
}

// One script serves all pages, so its search and polling parts start only if their elements exist.
// A search goes out 150 ms after the last keystroke, and its answer is dropped if the field has
// changed meanwhile: the hits for "ab" arriving after "abc" was typed are ignored. Polling asks
// for the next rows only once an answer is in, 1 s later, or 3 s after a failure, so requests
// don't pile up. It looks up docs afresh on each round because replaceWith has put a new element
// there, and ends once data-scanning is no longer 1.
const char *ServeScript() {
    return R"JS((function () {
  'use strict';
  // Keyboard paging: the arrow keys follow the page's previous and next links.
  document.addEventListener('keydown', function (e) {
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    if (e.target.closest && e.target.closest('input, textarea, select')) return;
    var rel = e.key === 'ArrowRight' ? 'next' : e.key === 'ArrowLeft' ? 'prev' : null;
    var link = rel && document.querySelector('link[rel="' + rel + '"]');
    if (link) location.href = link.href;
  });

  // Search as you type, on the search page.
  var q = document.getElementById('q');
  var results = document.getElementById('results');
  if (q && results) {
    var timer = null, asked = q.value;
    q.addEventListener('input', function () {
      clearTimeout(timer);
      timer = setTimeout(function () {
        var value = q.value;
        if (value === asked) return;
        asked = value;
        fetch('/search?part=results&q=' + encodeURIComponent(value)).then(function (r) { return r.text(); })
          .then(function (html) {
            if (value !== q.value) return;
            results.innerHTML = html;
            history.replaceState(null, '', '/search?q=' + encodeURIComponent(value));
          });
      }, 150);
    });
  }

  // The collection fills in while it is being read.
  var rows = document.getElementById('docs');
  if (rows && rows.dataset.scanning === '1') {
    var poll = function () {
      var url = location.pathname + location.search + (location.search ? '&' : '?') + 'part=rows';
      fetch(url).then(function (r) { return r.text(); }).then(function (html) {
        var doc = new DOMParser().parseFromString(html, 'text/html');
        var fresh = doc.getElementById('docs'), line = doc.getElementById('progress');
        var old = document.getElementById('docs'), oldLine = document.getElementById('progress');
        if (fresh && old) old.replaceWith(fresh);
        if (line && oldLine) oldLine.replaceWith(line);
        if (fresh && fresh.dataset.scanning === '1') setTimeout(poll, 1000);
      }).catch(function () { setTimeout(poll, 3000); });
    };
    setTimeout(poll, 1000);
  }
})();
)JS";
}

}  // namespace fw3::cli
