"""The calls of a traced save that change the file system, read from an
strace log, and the states a power loss can leave the disk in after any
prefix of them, under the model stated in power_loss.py.

Only the standard library; no part of it touches the disk."""

import itertools
import os
import re

PAGE = 4096
SECTOR = 512

# The calls strace is asked for: every one that can change a file or a
# name, and those this model does not know, so that a save that starts to
# use one fails the test instead of slipping past it.
TRACED = ("open,openat,creat,write,pwrite64,writev,pwritev,pwritev2,lseek,fsync,fdatasync,sync_file_range,"
          "syncfs,sync,link,linkat,rename,renameat,renameat2,unlink,unlinkat,truncate,ftruncate,fallocate,"
          "copy_file_range,sendfile,close,mkdir,mkdirat,symlink,symlinkat")

CALL = re.compile(r"^(\w+)\((.*)\) = (-?\d+)(.*)$")
FD = re.compile(r"^(-?\d+|AT_FDCWD)<([^>]*)>(\(deleted\))?")
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')

FOLDER = "folder"  # what a descriptor of the settings file's folder stands for
STATE = "state folder"  # what a descriptor of the user's state folder stands for
# The backup of a save in place, by the inode it is and the name it has in
# the state folder: its own name there is a key of the settings path, which
# is another one where a state is laid out.
BACKUP = "backup"
BACKUP_NAME = "state/backup"


class Unmodelled(Exception):
    """The save did something this model cannot turn into crash states."""


class Op:
    """One recorded call: kind is write, truncate, extend, reserve (room
    kept, no change of size), sync (a file), foldersync, or a name change:
    link, rename, unlink. folder: the folder whose sync a name change
    waits for, and that a foldersync syncs (the settings file's, or STATE)."""

    def __init__(self, kind, line, inode=None, offset=0, length=0, name=None, to=None, folder=FOLDER):
        self.kind, self.line, self.inode = kind, line, inode
        self.offset, self.length, self.name, self.to = offset, length, name, to
        self.folder = folder

    def is_name_change(self):
        return self.kind in ("link", "rename", "unlink")

    def label(self):
        if self.kind == "write":
            return "write %d bytes at %d" % (self.length, self.offset)
        if self.kind in ("truncate", "extend"):
            return "%s to %d" % (self.kind, self.length)
        if self.kind == "rename":
            return "rename %s -> %s" % (self.name, self.to)
        if self.name:
            return "%s %s" % (self.kind, self.name)
        return self.kind


def whole_path(folder_arg, path):
    """path made whole: a relative one is taken from the folder of the
    descriptor folder_arg, as strace -y shows it (N</folder>, AT_FDCWD</cwd>)."""
    m = FD.match(folder_arg.strip())
    if path.startswith("/") or not m:
        return path
    return os.path.normpath(os.path.join(m.group(2), path))


def parse_trace(text, folder, settings_name, state_folder=None):
    """The calls that changed the settings file's folder, in order, from
    strace -y output of one thread, and those that made, wrote and removed
    the backup of a save in place in state_folder, the user's state folder,
    where one is given. The settings file is the inode "old", the backup
    BACKUP, named BACKUP_NAME."""
    ops = []
    names = {settings_name: "old"}  # the folders as the calls left them
    fds, positions = {}, {}

    def in_state(path):
        """The state folder itself, True; the backup, "backup"; else False."""
        if state_folder is None:
            return False
        if path == state_folder:
            return True
        return "backup" if os.path.dirname(path) == state_folder and path.endswith(".inplace") else False

    def relevant(path):
        if path == folder or in_state(path):
            return True
        base = os.path.basename(path)
        return os.path.dirname(path) == folder and (base == settings_name or base.startswith(settings_name + ".")
                                                    or base.startswith("#"))

    def inode_of(fd_arg, line):
        m = FD.match(fd_arg.strip())
        if not m or not relevant(m.group(2)):
            return None
        fd = m.group(1)
        if fd not in fds:
            # A folder's descriptor stands for the folder, whoever opened
            # it (another thread, as the journal's does).
            if m.group(2) in (folder, state_folder):
                return STATE if m.group(2) == state_folder else FOLDER
            raise Unmodelled("a descriptor opened before the trace began: " + line)
        return fds[fd]

    for line in text.splitlines():
        m = CALL.match(line)
        if not m or int(m.group(3)) < 0:
            continue
        call, args, result, rest = m.group(1), m.group(2), int(m.group(3)), m.group(4)
        parts = [a.strip() for a in args.split(", ")]
        strings = [bytes(s, "ascii").decode("unicode_escape") for s in QUOTED.findall(args)]
        if call in ("open", "openat", "creat"):
            path = strings[0] if strings else ""
            if call == "openat":
                path = whole_path(parts[0], path)
            if not relevant(path):
                continue
            flags = parts[2] if call == "openat" else (parts[1] if call == "open" else "O_CREAT|O_WRONLY|O_TRUNC")
            fd = str(result)
            if "O_TMPFILE" in flags:
                target = FD.match(fd + rest.strip())
                fds[fd] = os.path.basename(target.group(2)) if target else "#" + fd
                positions[fd] = 0
                continue
            if "O_DIRECTORY" in flags or path in (folder, state_folder):
                fds[fd] = STATE if path == state_folder else FOLDER
                continue
            if "O_WRONLY" not in flags and "O_RDWR" not in flags:
                continue  # a read
            if "O_APPEND" in flags:
                raise Unmodelled(line)
            base, made, where = os.path.basename(path), "new " + os.path.basename(path), FOLDER
            if in_state(path):
                base, made, where = BACKUP_NAME, BACKUP, STATE
            if base not in names:
                if "O_CREAT" not in flags:
                    continue  # failed opens were skipped above; a name this trace never made
                names[base] = made
                ops.append(Op("link", line, inode=names[base], name=base, folder=where))
            fds[fd], positions[fd] = names[base], 0
            if "O_TRUNC" in flags:
                ops.append(Op("truncate", line, inode=names[base], length=0))
        elif call in ("write", "pwrite64"):
            inode = inode_of(parts[0], line)
            if inode is None:
                continue
            fd = FD.match(parts[0]).group(1)
            offset = int(parts[-1]) if call == "pwrite64" else positions[fd]
            if call == "write":
                positions[fd] += result
            ops.append(Op("write", line, inode=inode, offset=offset, length=result))
        elif call == "copy_file_range":
            # Only where it writes: what it reads is the old file's.
            inode = inode_of(parts[2], line)
            if inode is None:
                continue
            if inode in (FOLDER, STATE) or not parts[3].startswith("["):
                raise Unmodelled(line)
            offset = int(parts[3].strip("[]").split()[0])
            ops.append(Op("write", line, inode=inode, offset=offset, length=result))
        elif call == "lseek":
            if inode_of(parts[0], line) is not None:
                positions[FD.match(parts[0]).group(1)] = result
        elif call in ("fsync", "fdatasync"):
            inode = inode_of(parts[0], line)
            if inode in (FOLDER, STATE):
                ops.append(Op("foldersync", line, folder=inode))
            elif inode is not None:
                ops.append(Op("sync", line, inode=inode))
        elif call == "ftruncate":
            inode = inode_of(parts[0], line)
            if inode is not None:
                ops.append(Op("truncate", line, inode=inode, length=int(parts[1])))
        elif call == "fallocate":
            inode = inode_of(parts[0], line)
            if inode is None:
                continue
            if parts[1] == "FALLOC_FL_KEEP_SIZE":
                ops.append(Op("reserve", line, inode=inode))
            elif parts[1] == "0":
                ops.append(Op("extend", line, inode=inode, length=int(parts[2]) + int(parts[3])))
            else:
                raise Unmodelled(line)
        elif call == "linkat":
            strings = [whole_path(parts[0], strings[0]), whole_path(parts[2], strings[-1])]
            if not relevant(strings[-1]):
                continue
            if in_state(strings[-1]):
                raise Unmodelled(line)
            if strings[0].startswith("/proc/self/fd/"):
                source = fds.get(strings[0][len("/proc/self/fd/"):])
            elif "AT_EMPTY_PATH" in parts[-1]:
                source = inode_of(parts[0], line)
            else:
                source = names.get(os.path.basename(strings[0]))
            if source is None:
                raise Unmodelled(line)
            base = os.path.basename(strings[-1])
            names[base] = source
            ops.append(Op("link", line, inode=source, name=base))
        elif call in ("rename", "renameat", "renameat2"):
            if call != "rename":
                strings = [whole_path(parts[0], strings[0]), whole_path(parts[2], strings[1])]
            if not (relevant(strings[0]) or relevant(strings[1])):
                continue
            if in_state(strings[0]) or in_state(strings[1]):
                raise Unmodelled(line)
            if call == "renameat2" and parts[-1] != "0":
                raise Unmodelled(line)
            old, new = os.path.basename(strings[0]), os.path.basename(strings[1])
            names[new] = names.pop(old)
            ops.append(Op("rename", line, name=old, to=new))
        elif call in ("unlink", "unlinkat"):
            if call == "unlinkat":
                strings = [whole_path(parts[0], strings[0])]
            if relevant(strings[0]):
                base, where = os.path.basename(strings[0]), FOLDER
                if in_state(strings[0]) == "backup":
                    base, where = BACKUP_NAME, STATE
                elif in_state(strings[0]):
                    raise Unmodelled(line)
                names.pop(base, None)
                ops.append(Op("unlink", line, name=base, folder=where))
        elif call == "close":
            fd = parts[0].split("<")[0]
            fds.pop(fd, None)
            positions.pop(fd, None)
        elif any(relevant(s) for s in strings) or any(
                (FD.match(p) and relevant(FD.match(p).group(2))) for p in parts):
            raise Unmodelled(line)
    return ops, names


class Piece:
    """A part of a write that reaches the disk or not as one: the write's
    bytes within one page. cuts: the sector boundaries inside the write's
    last piece, where it may be torn."""

    def __init__(self, op, begin, end, cuts):
        self.op, self.begin, self.end, self.cuts = op, begin, end, cuts

    def options(self):
        return 2 + len(self.cuts)  # missing, whole, or torn at a cut


def bytes_of_writes(ops, final, holds=lambda op: True):
    """The bytes of each write of ops that holds is true of, read off final,
    the file the run left: each write's range of it. A write past its end,
    or one over an earlier write, could not be told apart: refused."""
    data, covered = {}, []
    for op in ops:
        if op.kind != "write" or not holds(op):
            continue
        if op.offset + op.length > len(final):
            raise Unmodelled("a write whose bytes the file left does not hold: " + op.line)
        if any(op.offset < end and begin < op.offset + op.length for begin, end in covered):
            raise Unmodelled("a write over an earlier one: " + op.line)
        covered.append((op.offset, op.offset + op.length))
        data[op] = final[op.offset:op.offset + op.length]
    return data


def pieces_of(op):
    if op.kind != "write":
        return [Piece(op, 0, 0, [])]  # a change of size: made or not
    pieces = []
    begin, end = op.offset, op.offset + op.length
    at = begin
    while at < end:
        stop = min(end, (at // PAGE + 1) * PAGE)
        pieces.append(Piece(op, at, stop, []))
        at = stop
    if pieces:
        last = pieces[-1]
        last.cuts = [c for c in range((last.begin // SECTOR + 1) * SECTOR, last.end, SECTOR)]
    return pieces


class Point:
    """The disk after the first k calls: what is durable and what is not."""

    def __init__(self, k, names, contents, versions, pending_names, pending, synced=None):
        self.k = k
        self.names = names                   # durable: name -> inode
        self.contents = contents             # durable: inode -> bytes
        self.versions = versions             # inode -> syncs so far
        self.pending_names = pending_names   # name changes since the folder's last sync
        self.pending = pending               # inode -> [Piece] since its last sync
        self.synced = synced or {}           # a deferred inode -> the ops on the disk

    def content(self, inode, choice, data):
        """The inode's bytes when, of its pending pieces, those of choice
        reached the disk; data[op] gives each write's bytes."""
        durable = self.contents[inode] if inode in self.contents else apply_whole(b"", self.synced[inode], data)
        return materialize(durable, self.pending.get(inode, []), choice, data)

    def count(self):
        total = len(self.pending_names) + 1
        for pieces in self.pending.values():
            for piece in pieces:
                total *= piece.options()
        return total

    def names_after(self, prefix):
        names = dict(self.names)
        for op in self.pending_names[:prefix]:
            apply_name_change(names, op)
        return names


def apply_name_change(names, op):
    if op.kind == "link":
        names[op.name] = op.inode
    elif op.kind == "rename":
        names[op.to] = names.pop(op.name)
    elif op.kind == "unlink":
        names.pop(op.name, None)


def crash_points(ops, settings_name, old_bytes, data, deferred=()):
    """Point 0 (before the first call) to len(ops) (after the last). The
    old file is durable before the save begins. The inodes of deferred keep
    the ops on the disk, not their bytes, which data need not give yet: a
    state lays them out with the bytes of its own (Point.content)."""
    durable_names = {settings_name: "old"}
    contents, versions, synced_ops = {"old": old_bytes}, {"old": 0}, {}
    for op in ops:
        if op.inode is None:
            continue
        if op.inode in deferred:
            synced_ops.setdefault(op.inode, [])
        else:
            contents.setdefault(op.inode, b"")
        versions.setdefault(op.inode, 0)
    pending_names, pending = [], {}
    points = []
    for k in range(len(ops) + 1):
        points.append(Point(k, dict(durable_names), dict(contents), dict(versions), list(pending_names),
                            {i: list(p) for i, p in pending.items() if p},
                            {i: list(o) for i, o in synced_ops.items()}))
        if k == len(ops):
            break
        op = ops[k]
        if op.is_name_change():
            pending_names.append(op)
            if len({change.folder for change in pending_names}) > 1:
                raise Unmodelled("name changes wait for the syncs of two folders at once: " + op.line)
        elif op.kind == "foldersync":
            for change in pending_names:
                if change.folder == op.folder:
                    apply_name_change(durable_names, change)
            pending_names = [change for change in pending_names if change.folder != op.folder]
        elif op.kind == "sync":
            synced = pending.pop(op.inode, [])
            if op.inode in deferred:
                for piece in synced:
                    if not synced_ops[op.inode] or synced_ops[op.inode][-1] is not piece.op:
                        synced_ops[op.inode].append(piece.op)
            else:
                contents[op.inode] = materialize(contents[op.inode], synced, (1,) * len(synced), data)
            versions[op.inode] += 1
        elif op.kind in ("write", "truncate", "extend"):
            pending.setdefault(op.inode, []).extend(pieces_of(op))
    return points


def materialize(content, pieces, choice, data):
    """The file's bytes when, of its pending pieces, those chosen reached
    the disk: choice[i] is 0 (missing), 1 (whole) or 2 + j (torn at the
    j-th cut). data[op] holds the bytes each write wrote."""
    if not pieces:
        return content
    buf = bytearray(content)
    for piece, chosen in zip(pieces, choice):
        if chosen == 0:
            continue
        op = piece.op
        if op.kind == "truncate":
            del buf[op.length:]
            buf.extend(b"\0" * (op.length - len(buf)))
            continue
        if op.kind == "extend":
            buf.extend(b"\0" * (op.length - len(buf)))
            continue
        end = piece.end if chosen == 1 else piece.cuts[chosen - 2]
        if len(buf) < end:
            buf.extend(b"\0" * (end - len(buf)))
        written = data[op]
        buf[piece.begin:end] = written[piece.begin - op.offset:end - op.offset]
    return bytes(buf)


def apply_whole(content, ops, data):
    """The file's bytes once each of ops reached the disk whole, in order."""
    buf = bytearray(content)
    for op in ops:
        if op.kind in ("truncate", "extend"):
            if op.kind == "truncate":
                del buf[op.length:]
            buf.extend(b"\0" * (op.length - len(buf)))
            continue
        end = op.offset + op.length
        if len(buf) < end:
            buf.extend(b"\0" * (end - len(buf)))
        buf[op.offset:end] = data[op]
    return bytes(buf)


def every_choice(pieces):
    return itertools.product(*[range(p.options()) for p in pieces])


def bounded_choices(pieces):
    """A finite family for pending pieces too many to enumerate: all
    written, none, each piece alone missing, each alone written, and each
    prefix in the order of the writes, its last piece also torn at every
    cut (a disk that writes back in order and stops)."""
    n = len(pieces)
    yield (1,) * n
    yield (0,) * n
    for i in range(n):
        yield tuple(0 if j == i else 1 for j in range(n))
        yield tuple(1 if j == i else 0 for j in range(n))
        yield tuple(1 if j < i else 0 for j in range(n))
        for cut in range(len(pieces[i].cuts)):
            yield tuple(1 if j < i else (2 + cut if j == i else 0) for j in range(n))


def random_choice(pieces, rng):
    return tuple(rng.randrange(p.options()) for p in pieces)
