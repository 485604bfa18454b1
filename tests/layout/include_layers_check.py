#!/usr/bin/env python3
"""Checks how the app's folders include each other.

Every folder of app/ that declares a module is one node; an #include of
"app/<folder>/..." from a file of another folder is an edge. The check fails
when the folders form a cycle, or when a core folder (protocol and storage)
includes a header of a UI folder. Exits non-zero with one line per finding.
"""
import os
import re
import sys

CORE = ["util", "diag", "models", "crypto", "data", "backup", "net", "media", "l10n", "safety", "learn", "assistant", "calls", "expressive"]
UI = ["state", "main", "screens", "kit", "platform", "desktop", "theme"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"app/([^"]+)"', re.M)


def module_folders(app_dir):
    """Folders (relative to app/) whose CMakeLists.txt declares a module."""
    folders = []
    for root, _dirs, files in os.walk(app_dir):
        if "CMakeLists.txt" in files:
            text = open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8").read()
            if "velkani_module(" in text:
                folders.append(os.path.relpath(root, app_dir).replace(os.sep, "/"))
    return sorted(folders, key=len, reverse=True)


def owner(path, folders):
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def top(folder):
    return folder.split("/")[0]


def edges(app_dir, folders):
    found = {}
    for root, _dirs, files in os.walk(app_dir):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(root, name)
            source = owner(os.path.relpath(full, app_dir).replace(os.sep, "/"), folders)
            if source is None:
                continue
            for included in INCLUDE.findall(open(full, encoding="utf-8").read()):
                target = owner(included, folders)
                if target and target != source:
                    found.setdefault((source, target), os.path.relpath(full, app_dir))
    return found


def cycles(graph_edges):
    graph = {}
    for source, target in graph_edges:
        graph.setdefault(source, set()).add(target)
    state, stack, found = {}, [], []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                found.append(stack[stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node)
    return found


def main():
    app_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "app")
    folders = module_folders(app_dir)
    found = edges(app_dir, folders)
    problems = []
    for (source, target), example in sorted(found.items()):
        if top(source) in CORE and top(target) in UI:
            problems.append(f"core folder {source} includes UI folder {target} ({example})")
    for cycle in cycles(found):
        problems.append("include cycle: " + " -> ".join(cycle))
    for line in problems:
        print(line)
    print(f"{len(folders)} folders, {len(found)} folder edges, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
