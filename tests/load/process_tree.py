"""The memory of a program and every process it started (its web and network processes), read from
/proc in KiB: the sum of their proportional set sizes (Pss), and of their private pages, which
unlike Pss do not move when another program maps the same libraries. The load tests and
bench/startup.py both read it here."""

import os


def descendants(root):
    """The pid and every descendant of it."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(name))
    tree = [root]
    at = 0
    while at < len(tree):
        tree.extend(children.get(tree[at], []))
        at += 1
    return tree


def rollup(pid):
    """(Pss, private) of one process."""
    pss = private = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name == "Pss":
                    pss = int(rest.split()[0])
                elif name in ("Private_Clean", "Private_Dirty"):
                    private += int(rest.split()[0])
    except (OSError, ValueError, IndexError):
        pass
    return pss, private


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def tree_memory(root):
    """{"total": (Pss, private), <process name>: (Pss, private), ...} for the tree under root."""
    return memory_of(descendants(root))


def memory_of(pids):
    """tree_memory's figures for these processes."""
    figures = {"total": (0, 0)}
    for pid in pids:
        pss, private = rollup(pid)
        for name in ("total", name_of(pid)):
            old = figures.get(name, (0, 0))
            figures[name] = (old[0] + pss, old[1] + private)
    return figures


def describe(figures):
    """"Pss 280.1 MiB, private 150.2 MiB (vestral 70.1/20.3, ...)"."""
    parts = [f"{name} {pss / 1024:.1f}/{private / 1024:.1f}" for name, (pss, private) in sorted(figures.items())
             if name != "total"]
    pss, private = figures["total"]
    return f"Pss {pss / 1024:.1f} MiB, private {private / 1024:.1f} MiB (Pss/private by process: {', '.join(parts)})"
