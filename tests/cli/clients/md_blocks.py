"""Reads a Markdown file with markdown-it (the CommonMark rules, with pipe
tables) and prints its blocks as JSON: headings, paragraphs with the texts
of their strong and emphasized parts, and tables as rows of cell texts."""
import json
import sys

from markdown_it import MarkdownIt


def inline(token):
    text, strong, em = [], [], []
    stack = []
    for child in token.children or []:
        if child.type in ("strong_open", "em_open"):
            stack.append((child.type, len("".join(text))))
        elif child.type in ("strong_close", "em_close"):
            kind, start = stack.pop()
            (strong if kind == "strong_open" else em).append("".join(text)[start:])
        elif child.type in ("softbreak", "hardbreak"):
            text.append("\n")
        elif child.type in ("text", "code_inline", "html_inline"):
            text.append(child.content)
    return "".join(text), strong, em


def blocks(source):
    tokens = MarkdownIt("commonmark").enable("table").parse(source)
    out, row = [], None
    for i, t in enumerate(tokens):
        if t.type == "inline":
            text, strong, em = inline(t)
            parent = tokens[i - 1].type
            if parent == "heading_open":
                out.append({"heading": text})
            elif parent == "paragraph_open":
                out.append({"paragraph": text, "strong": strong, "em": em})
            elif parent in ("th_open", "td_open"):
                row.append(text)
        elif t.type == "table_open":
            out.append({"table": []})
        elif t.type == "tr_open":
            row = []
        elif t.type == "tr_close":
            out[-1]["table"].append(row)
        elif t.type not in ("paragraph_open", "paragraph_close", "heading_open", "heading_close", "thead_open",
                            "thead_close", "tbody_open", "tbody_close", "th_open", "th_close", "td_open",
                            "td_close", "table_close"):
            out.append({"other": t.type})
    return out


with open(sys.argv[1], encoding="utf-8") as f:
    print(json.dumps(blocks(f.read()), ensure_ascii=False))
