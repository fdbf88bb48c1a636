#!/usr/bin/env python3
"""Reports include cycles in the media layer, at two grains.

A unit is a header with the source files of the same name, its platform halves included
(MdLog.h, MdLog.cpp, Windows/MdLogWin.cpp and Posix/MdLogPosix.cpp are the unit MdLog). Unit A
uses unit B when one of A's files includes B's header. A folder (media/core, media/file, ...)
uses another when one of its units does. A cycle at either grain is reported; the exit code is
1 when there is one, 0 otherwise.

    scripts/check-include-cycles.py [root]      (root: the media folder, default ./media)
"""
import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def unit_of(file_name):
    stem = os.path.splitext(file_name)[0]
    return re.sub(r'(Win|Posix)$', '', stem) or stem


def strongly_connected(graph):
    """Tarjan's algorithm, iterative; returns the components with more than one node."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'media')
    root = os.path.normpath(root)
    files = []
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(('.h', '.cpp', '.c', '.inc')):
                files.append(os.path.join(folder, name))

    def folder_of(path):
        return os.path.relpath(path, root).split(os.sep)[0]

    headers = {}  # header name -> (folder, unit)
    for path in files:
        name = os.path.basename(path)
        if name.endswith(('.h', '.inc')):
            if name in headers:
                print(f'two headers named {name}: the check needs unique names')
                return 1
            headers[name] = (folder_of(path), unit_of(name))

    units = collections.defaultdict(set)
    folders = collections.defaultdict(set)
    why = {}
    for path in files:
        source = (folder_of(path), unit_of(os.path.basename(path)))
        units[source]
        with open(path, encoding='utf-8', errors='replace') as text:
            for line in text:
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = headers.get(os.path.basename(match.group(1)))
                if target is None or target == source:
                    continue
                units[source].add(target)
                why.setdefault((source, target), os.path.relpath(path, root))
                if target[0] != source[0]:
                    folders[source[0]].add(target[0])
                    why.setdefault((source[0], target[0]), os.path.relpath(path, root) + ' -> ' + match.group(1))

    bad = 0
    for component in strongly_connected(units):
        bad += 1
        print('unit cycle: ' + ' '.join(f'{f}/{u}' for f, u in component))
        members = set(component)
        for a in component:
            for b in sorted(units[a] & members):
                print(f'    {a[0]}/{a[1]} uses {b[0]}/{b[1]} ({why[(a, b)]})')
    for component in strongly_connected(folders):
        bad += 1
        print('folder cycle: ' + ' '.join(component))
        members = set(component)
        for a in component:
            for b in sorted(folders[a] & members):
                print(f'    {a} uses {b} ({why[(a, b)]})')
    if bad:
        print(f'{bad} include cycle(s) in {root}')
        return 1
    print(f'no include cycles in {root} ({len(units)} units, {len(folders)} folders)')
    return 0


if __name__ == '__main__':
    sys.exit(main())
