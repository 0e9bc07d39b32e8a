#!/usr/bin/env python3
"""Holds each program's options equal in its --help, its manual page and its
guide in docs/, so that none of the three drifts from the others.

  check_options.py ZOETRA [ZOETRA_VIEW]

For the converter: every option `zoetra --help` lists is in zoetra(1)'s
OPTIONS and in docs/converter.md, every option zoetra(1) gives a paragraph is
in --help, and every message a run can end with is in zoetra(1)'s EXIT
STATUS. For zoetra-view: every command of `zoetra-view --help` has its
section in zoetra-view(1) and docs/viewer.md, and every option of a
command's --help is in that command's section of both, and the other way
round for the manual page. An option with a value of its own
(--palette=frame, --format png) counts as present where its name and that
value stand in one paragraph.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
failures = []


def fail(text):
    failures.append(text)


def run(program, *args, cwd=None):
    result = subprocess.run([program, *args], capture_output=True, text=True, cwd=cwd)
    return result.stdout, result.stderr


def read(path):
    with open(os.path.join(ROOT, path), encoding='utf-8') as f:
        return f.read()


def render(source):
    """The manual page as plain text, a paragraph a line (no fill, no
    hyphenation), through groff."""
    result = subprocess.run(['groff', '-man', '-Tascii', '-rLL=5000n', '-rHY=0', '-P-cbou'],
                            input=source, capture_output=True, text=True, check=True)
    return [line.strip() for line in result.stdout.split('\n') if line.strip()]


def man_sections(source, macro):
    """The page's sections (.SH) or subsections (.SS) by name: {name: source}."""
    parts, name, lines = {}, None, []
    for line in source.split('\n'):
        if line.startswith('.SH ') or line.startswith('.SS '):
            if name is not None:
                parts[name] = '\n'.join(lines)
            name = None
            if line.startswith(macro + ' '):
                title = re.sub(r'\\f[BIRP]', '', line[4:]).replace('\\-', '-').strip('"')
                name = title if macro == '.SH' else title.split()[0]
                # A subsection's title holds its synopsis: part of its text.
                lines = [] if macro == '.SH' else [line[4:]]
            continue
        if name is not None:
            lines.append(line)
    if name is not None:
        parts[name] = '\n'.join(lines)
    return parts


def man_text(source):
    return render('.TH X 1\n.SH X\n' + source)


def man_tags(source):
    """The options a page gives a paragraph of its own: the .TP tags."""
    lines, tags = source.split('\n'), []
    for k, line in enumerate(lines[:-1]):
        if line.strip() == '.TP':
            tags += option_names(' '.join(man_text(lines[k + 1])))
    return tags


def guide_sections(text):
    """A guide's paragraphs under each '## ' heading: {heading's first word: paragraphs}."""
    parts, name = {'': []}, ''
    for block in re.split(r'\n\s*\n', text):
        heading = re.match(r'#+ (\S+)', block.strip())
        if heading and block.strip().startswith('## '):
            name = heading.group(1)
            parts.setdefault(name, [])
        parts[name].append(' '.join(block.split()))
    return parts


OPTION = re.compile(r'(?<![\w/-])(--?[a-zA-Z][\w-]*=?|/[a-z]+=?|--(?=\s|$)|\?(?=\s|$))')


def option_names(text):
    return [m.group(1) for m in OPTION.finditer(text)]


def present(option, value, paragraphs):
    """Whether a paragraph holds the option (and its value, when it has one)."""
    pattern = re.compile(r'(?<![\w-])' + re.escape(option) + (r'' if option.endswith('=') else r'(?![\w-])'))
    for paragraph in paragraphs:
        if pattern.search(paragraph) and (value is None or re.search(
                r'(?<![\w.-])' + re.escape(value) + r'(?![\w-])', paragraph)):
            return True
    return False


def is_placeholder(value):
    return value in ('n', 'WxH') or value.isupper()


def converter_help_options(help_text):
    """(option, value or None) for every option in `zoetra --help`'s table."""
    found, table = [], False
    for line in help_text.split('\n'):
        if line.startswith('Options'):
            table = True
            continue
        if table and not line.strip():
            break
        column = re.match(r'^  (\S.*?)(?:\s{2,}|$)', line)
        if not table or not column:
            continue
        for word in column.group(1).split(', '):
            name, _, value = word.partition('=')
            if not _:
                found.append((name, None))
            elif is_placeholder(value):
                found.append((name + '=', None))
            else:
                found.append((name + '=', value))
    return found


def check_converter(zoetra):
    help_text, _ = run(zoetra, '--help')
    options = converter_help_options(help_text)
    if len(options) < 10:
        fail('zoetra --help: its table of options was not found')
    page = read('docs/man/zoetra.1')
    sections = man_sections(page, '.SH')
    man_options = man_text(sections.get('OPTIONS', ''))
    guide = [p for ps in guide_sections(read('docs/converter.md')).values() for p in ps]
    for name, value in options:
        shown = name + (value or '')
        if not present(name, value, man_options):
            fail(f'zoetra --help lists {shown}, zoetra(1) OPTIONS does not')
        if not present(name, value, guide):
            fail(f'zoetra --help lists {shown}, docs/converter.md does not')
    for tag in man_tags(sections.get('OPTIONS', '')):
        if not present(tag, None, [help_text]):
            fail(f'zoetra(1) OPTIONS describes {tag}, zoetra --help does not')
    check_converter_messages(zoetra, man_text(sections.get('EXIT STATUS', '')))


def write_targa(path, width, height, pixels):
    """A 24-bit raw Targa picture holding `pixels` bytes of its data."""
    header = bytes([0, 0, 2]) + bytes(9) + width.to_bytes(2, 'little') + \
        height.to_bytes(2, 'little') + bytes([24, 0x20])
    with open(path, 'wb') as f:
        f.write(header + bytes(pixels))


def check_converter_messages(zoetra, exit_status):
    """Each way a run ends with status 1, run; its message must be in EXIT
    STATUS (the output's name written NAME there)."""
    with tempfile.TemporaryDirectory() as work:
        write_targa(os.path.join(work, 'f1.tga'), 2, 2, 12)
        write_targa(os.path.join(work, 'cut1.tga'), 2, 2, 5)
        with open(os.path.join(work, 'odd1.tga'), 'wb') as f:
            f.write(b'not a picture at all, but long enough to be read')
        with open(os.path.join(work, 'bad.gpl'), 'w') as f:
            f.write('no palette\n')
        with open(os.path.join(work, 'NOTES.TXT'), 'w') as f:
            f.write('notes\n')
        many = os.path.join(work, 'many')
        os.mkdir(many)
        for k in range(1601):
            open(os.path.join(many, 'm%04d.tga' % k), 'w').close()
        cases = [
            (['f*', 'out', '/speed=300'], None),
            (['f*', 'out', '--background=zz'], None),
            (['f*', 'out', '--sort=size'], None),
            (['f*', 'out', '--format=gif'], None),
            (['f*', 'out', '--format=flc', '--depth=9'], None),
            (['f*', 'out', '--format=flc', '--size=0x0'], None),
            (['f*', 'out', '--format=flc', '--palette='], None),
            (['f*', 'out', '--format=flc', '--transparent=300'], None),
            (['f*', 'out', '--depth=15'], None),
            (['f*', 'out', '--size=2x2'], None),
            (['f*', 'out', '--palette=frame'], None),
            (['f*', 'out', '--transparent=1'], None),
            (['f*', 'out', '--format=flc', '--palette=bad.gpl'], None),
            (['f*', 'out', '--bogus'], None),
            (['f*', 'notes.txt'], 'NOTES.TXT'),
            (['f*', 'nowhere/out'], 'nowhere/OUT.FLI'),
            (['many/m*', 'out'], None),
            (['nothing*', 'out'], None),
            (['odd*', 'out'], None),
            (['cut*', 'out'], None),
        ]
        if os.geteuid() == 0:
            # A full disk: a device node of the test's own that takes nothing.
            os.mknod(os.path.join(work, 'FULL.FLI'), 0o600 | 0o020000, os.makedev(1, 7))
            cases.append((['f*', './full'], None))
        for args, name in cases:
            out, err = run(zoetra, *args, cwd=work)
            lines = [line for line in err.split('\n') if line.strip()]
            if not lines:
                fail(f'zoetra {" ".join(args)}: no message on standard error')
                continue
            message = lines[0]
            if name:
                message = message.replace(name, 'NAME')
            # A message's own detail (after a colon) is the case's, not the page's.
            key = message.split(': ')[0] if message.startswith('Cannot use the palette') else message
            if not any(key in line for line in exit_status):
                fail(f'zoetra {" ".join(args)} ends with "{message}", zoetra(1) EXIT STATUS does not say so')


def view_help_commands(help_text):
    commands, table = [], False
    for line in help_text.split('\n'):
        if line.startswith('Commands:'):
            table = True
            continue
        if table and not line.strip():
            break
        word = re.match(r'^  ([a-z]+|--[a-z]+)\b', line)
        if table and word:
            commands.append(word.group(1))
    return commands


def view_help_options(text):
    """(option, value or None) of a command's --help: its usage line's
    brackets and its table of options."""
    found = []
    for option, values in re.findall(r'\[(--[a-z-]+)(?: ([^\]]+))?\]', text):
        alternatives = [v for v in values.split('|') if v and not is_placeholder(v)] if values else []
        found += [(option, v) for v in alternatives] or [(option, None)]
    for line in text.split('\n'):
        column = re.match(r'^  (--[a-z-]+)', line)
        if column and not any(o == column.group(1) for o, _ in found):
            found.append((column.group(1), None))
    return found


def check_viewer(view):
    help_text, _ = run(view, '--help')
    commands = view_help_commands(help_text)
    if len(commands) < 5:
        fail('zoetra-view --help: its list of commands was not found')
    page = read('docs/man/zoetra-view.1')
    man = man_sections(page, '.SS')
    whole_page = man_text(page)
    guide = guide_sections(read('docs/viewer.md'))
    whole_guide = [p for ps in guide.values() for p in ps]
    for command in commands:
        if command.startswith('--'):
            if not present(command, None, whole_page):
                fail(f'zoetra-view --help lists {command}, zoetra-view(1) does not')
            if not present(command, None, whole_guide):
                fail(f'zoetra-view --help lists {command}, docs/viewer.md does not')
            continue
        if command not in man:
            fail(f'zoetra-view --help lists {command}, zoetra-view(1) has no section of it')
        if command not in guide and not any(
                re.search(r'zoetra-view ' + command + r'\b', p) for p in whole_guide):
            fail(f'zoetra-view --help lists {command}, docs/viewer.md does not')
        if command == 'help':
            continue
        text, _ = run(view, command, '--help')
        man_part = man_text(man.get(command, ''))
        guide_part = guide.get(command, [])
        # An option in its command's section; a value of it there or where
        # the page or guide explains it (ASPECT, say) beside the option.
        for option, value in view_help_options(text):
            shown = option + (' ' + value if value else '')
            if not present(option, None, man_part) or not present(option, value, man_part + whole_page):
                fail(f'zoetra-view {command} --help lists {shown}, zoetra-view(1) {command} does not')
            if not present(option, None, guide_part) or not present(option, value, guide_part + whole_guide):
                fail(f'zoetra-view {command} --help lists {shown}, docs/viewer.md {command} does not')
        for tag in man_tags(man.get(command, '')):
            if tag.startswith('--') and not present(tag, None, [text]):
                fail(f'zoetra-view(1) {command} describes {tag}, zoetra-view {command} --help does not')


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if shutil.which('groff') is None:
        print('groff is missing: the manual pages cannot be read', file=sys.stderr)
        return 77
    check_converter(os.path.abspath(sys.argv[1]))
    if len(sys.argv) > 2:
        check_viewer(os.path.abspath(sys.argv[2]))
    for text in failures:
        print('FAILED: ' + text, file=sys.stderr)
    if failures:
        return 1
    print('every option and message is in --help, the manual pages and the guides')
    return 0


if __name__ == '__main__':
    sys.exit(main())
