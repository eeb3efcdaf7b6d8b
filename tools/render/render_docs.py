#!/usr/bin/python3
"""karvelon-render's manual page and --help text, both made from docs/karvelon-render.md.

The reference is the one place the command is described; the build writes the manual page and a
C++ header holding the help text from it, so the three cannot drift apart. The markdown is kept to
a small form this reads (see the comment at the top of the reference):

  - `# karvelon-render`, then the one-line summary (the manual page's NAME) and the description;
  - `## Section`s; the first paragraph of each is what --help shows of it;
  - list items "- `TERM`: summary"; where TERM is an option or a command form, --help shows it and
    its summary (up to the item's first blank line), and the indented paragraphs after it are for
    the manual page only; plain bullets; code blocks; HTML comments, which are skipped.

usage: render_docs.py REFERENCE.md --changelog CHANGELOG.md [--man OUT.1] [--header OUT.h] [--help-text]
"""

import argparse
import datetime
import re
import sys
import textwrap
from pathlib import Path

HELP_WIDTH = 98
# Terms longer than this put their summary on the next line, so that one long term does not push
# a whole section's summaries to the right.
HELP_TERM_LIMIT = 24
USAGE_COLUMN = 60


class Item:
    def __init__(self, term, summary):
        self.term = term  # None for a plain bullet
        self.summary = summary
        self.details = []  # further paragraphs


class Section:
    def __init__(self, title):
        self.title = title
        self.blocks = []  # ("paragraph", text) | ("items", [Item]) | ("code", [lines])


def parse(text):
    """The reference as (name line, description paragraphs, sections)."""
    text = re.sub(r"<!--.*?-->\n?", "", text, flags=re.S)
    lines = text.splitlines()
    if not lines or lines[0] != "# karvelon-render":
        raise ValueError("the reference must start with '# karvelon-render'")
    top = Section("")
    sections = [top]
    i = 1
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif line.startswith("## "):
            sections.append(Section(line[3:].strip()))
            i += 1
        elif line.startswith("```"):
            code = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                code.append(lines[i])
                i += 1
            sections[-1].blocks.append(("code", code))
            i += 1
        elif line.startswith("- "):
            item, i = parse_item(lines, i)
            blocks = sections[-1].blocks
            if blocks and blocks[-1][0] == "items":
                blocks[-1][1].append(item)
            else:
                blocks.append(("items", [item]))
        else:
            paragraph = []
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(("## ", "- ", "```")):
                paragraph.append(lines[i].strip())
                i += 1
            sections[-1].blocks.append(("paragraph", " ".join(paragraph)))
    paragraphs = [text for kind, text in top.blocks if kind == "paragraph"]
    if len(paragraphs) != len(top.blocks) or not paragraphs:
        raise ValueError("the text before the first section must be plain paragraphs")
    return paragraphs[0], paragraphs[1:], sections[1:]


def parse_item(lines, i):
    """A list item: its first paragraph (continuation lines indented), then indented paragraphs."""
    first = [lines[i][2:].strip()]
    i += 1
    while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
        first.append(lines[i].strip())
        i += 1
    text = " ".join(first)
    match = re.match(r"`([^`]+)`: (.*)$", text)
    item = Item(match.group(1), match.group(2)) if match else Item(None, text)
    while i + 1 < len(lines) and not lines[i].strip() and lines[i + 1].startswith("  ") and lines[i + 1].strip():
        i += 1
        paragraph = []
        while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
            paragraph.append(lines[i].strip())
            i += 1
        item.details.append(" ".join(paragraph))
    return item, i


def plain(text):
    """Markdown inline text as --help shows it."""
    return text.replace("`", "")


def help_text(reference):
    _, _, sections = parse(reference)
    out = []
    for section in sections:
        blocks = section.blocks
        summary = plain(blocks[0][1]) if blocks and blocks[0][0] == "paragraph" else None
        # Of the lists, --help shows the commands and the options (terms such as "--mix 0..100").
        items = [i for b in blocks if b[0] == "items" for i in b[1] if i.term and i.term.startswith(("-", "karvelon-render"))]
        if section.title == "Commands":
            out.append("usage:")
            for item in items:
                lead = "  " + plain(item.term)
                if len(lead) > USAGE_COLUMN - 2:
                    out += [lead, " " * USAGE_COLUMN + plain(item.summary)]
                else:
                    out.append(lead.ljust(USAGE_COLUMN) + plain(item.summary))
            out.append("")
            continue
        if summary is None and not items:
            continue  # nothing of it is for --help (an examples section, say)
        heading = section.title.lower() + ":" + (" " + summary if summary else "")
        out += textwrap.wrap(heading, HELP_WIDTH, break_on_hyphens=False)
        if items:
            column = 2 + max(len(i.term) for i in items if len(i.term) <= HELP_TERM_LIMIT) + 2
            for item in items:
                lead = "  " + plain(item.term)
                wrapped = textwrap.wrap(plain(item.summary), HELP_WIDTH - column, break_on_hyphens=False)
                if len(lead) > column - 2:
                    out.append(lead)
                else:
                    out.append(lead.ljust(column) + wrapped.pop(0))
                out += [" " * column + line for line in wrapped]
        out.append("")
    return "\n".join(out).rstrip("\n") + "\n"


def roff_escape(text):
    text = text.replace("\\", "\\e")
    return text


def roff_inline(text):
    """Markdown inline text as roff: code spans bold, with their hyphens as minus signs."""
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            out.append("\\fB" + roff_escape(part[1:-1]).replace("-", "\\-") + "\\fR")
        else:
            out.append(roff_escape(part))
    return "".join(out)


def roff_term(term):
    """An option or command form: the option bold, placeholders (DIR, IN...) italic, values roman."""
    words = []
    for word in term.split(" "):
        escaped = roff_escape(word).replace("-", "\\-")
        if word.startswith("-") or word == "karvelon-render":
            words.append("\\fB" + escaped + "\\fR")
        elif re.fullmatch(r"\[[a-z]+\]", word):
            words.append("[\\fI" + word[1:-1] + "\\fR]")
        elif re.fullmatch(r"[A-Z][A-Z|.]*", word):
            words.append("\\fI" + escaped + "\\fR")
        else:
            words.append(escaped)
    return " ".join(words)


def not_a_request(line):
    """A text line that roff would otherwise read as a request (".wav ..."), made plain text."""
    return "\\&" + line if line.startswith((".", "'")) else line


def roff_lines(text):
    """A paragraph as roff source lines: wrapped, and no line taken for a request."""
    lines = textwrap.wrap(roff_inline(text), 78, break_on_hyphens=False, break_long_words=False)
    return [not_a_request(line) for line in lines]


def man_page(reference, version, date):
    name, description, sections = parse(reference)
    out = [
        '.TH KARVELON-RENDER 1 "%s" "KARVELON %s" "User Commands"' % (date, version),
        ".SH NAME",
        "karvelon-render \\- " + roff_inline(name),
        ".SH SYNOPSIS",
    ]
    commands = next(s for s in sections if s.title == "Commands")
    forms = [item.term for kind, items in commands.blocks if kind == "items" for item in items]
    for index, form in enumerate(forms):
        if index:
            out.append(".br")
        out.append(roff_term(form))
    out.append(".SH DESCRIPTION")
    for index, paragraph in enumerate(description):
        if index:
            out.append(".PP")
        out += roff_lines(paragraph)
    for section in sections:
        out.append(".SH " + section.title.upper())
        previous = None
        for kind, content in section.blocks:
            if kind == "paragraph":
                if previous is not None:
                    out.append(".PP")
                out += roff_lines(content)
            elif kind == "code":
                if previous is not None:
                    out.append(".PP")
                out.append(".nf")
                out += ["\\&" + roff_escape(line).replace("-", "\\-") for line in content]
                out.append(".fi")
            else:
                for item in content:
                    if item.term:
                        out += [".TP", not_a_request(roff_term(item.term))]
                    else:
                        out.append(".IP \\(bu 2")
                    out += roff_lines(item.summary)
                    for detail in item.details:
                        out.append(".IP")
                        out += roff_lines(detail)
                # The paragraph after a list returns to the margin.
                kind = "list"
            previous = kind
    return "\n".join(out) + "\n"


def header(help):
    if ")karvelon\"" in help:
        raise ValueError("the help text holds the raw string's end")
    return (
        "// Made by tools/render/render_docs.py from docs/karvelon-render.md; edit that, not this.\n"
        "#pragma once\n\n"
        "namespace karvelon::render\n{\n"
        'inline constexpr const char* generatedUsage = R"karvelon(' + help + ')karvelon";\n'
        "}\n"
    )


def release(changelog):
    """The newest release in CHANGELOG.md: its version and its month, as the manual page dates it."""
    match = re.search(r"^## \[(\d+\.\d+\.\d+)\] - (\d{4}-\d{2}-\d{2})$", changelog, flags=re.M)
    if not match:
        raise ValueError("CHANGELOG.md names no release (## [X.Y.Z] - YYYY-MM-DD)")
    day = datetime.date.fromisoformat(match.group(2))
    return match.group(1), day.strftime("%B %Y")


def write_if_changed(path, text):
    path = Path(path)
    if not path.exists() or path.read_text() != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("reference")
    parser.add_argument("--changelog", required=True)
    parser.add_argument("--man")
    parser.add_argument("--header")
    parser.add_argument("--help-text", action="store_true", help="print the --help text")
    args = parser.parse_args()
    reference = Path(args.reference).read_text()
    if not reference.isascii():
        sys.exit("render_docs: keep the reference to ASCII; the manual page and --help show it as is")
    help = help_text(reference)
    if args.man:
        version, date = release(Path(args.changelog).read_text())
        write_if_changed(args.man, man_page(reference, version, date))
    if args.header:
        write_if_changed(args.header, header(help))
    if args.help_text:
        sys.stdout.write(help)


if __name__ == "__main__":
    main()
