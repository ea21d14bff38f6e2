#!/usr/bin/env python3
"""Prints what the stand-in ORU facility recorded, one line per record.

  facility_dump.py [--short] [--log FILE] [--queue FILE] [--text FILE]

--log prints the requests (and execv calls) of ORU_FACILITY_LOG, --queue the
entries of ORU_FACILITY_STATE.  Texts are shown byte for byte between double
quotes with C escapes; --short abridges long texts to their two ends.
--text writes the texts of the logged requests as they are, one after the
other, for comparison with a file.
"""
import errno
import struct
import sys

ORU_SET = 0x455901
ORU_QUEUE = 0x455902
SHORT = 40


def quote(data, short=False):
    if short and len(data) > 2 * SHORT:
        return '%s...(%d bytes)...%s' % (quote(data[:SHORT]), len(data),
                                         quote(data[-SHORT:]))
    out = []
    for b in data:
        c = chr(b)
        if c in '"\\':
            out.append('\\' + c)
        elif c == '\n':
            out.append('\\n')
        elif c == '\t':
            out.append('\\t')
        elif c == '\r':
            out.append('\\r')
        elif 0x20 <= b < 0x7f:
            out.append(c)
        else:
            out.append('\\x%02x' % b)
    return '"' + ''.join(out) + '"'


def outcome(err, reason):
    if err == 0:
        return '-> ok'
    name = errno.errorcode.get(err, str(err))
    return '-> %s (%s)' % (name, reason.decode('ascii', 'replace'))


def text_fields(data, length, short):
    """The text of a record and the byte that must end it."""
    text = data[:length]
    if len(data) <= length:
        return 'text=%s' % quote(text, short)
    return 'text=%s term=%02x' % (quote(text, short), data[length])


def show_set(data, err, reason, short):
    (length,) = struct.unpack_from('=i', data)
    line = 'ORU_SET len=%d' % length
    if len(data) > 4:
        line += ' ' + text_fields(data[4:], length, short)
    return line + ' ' + outcome(err, reason)


def show_queue(data, err, reason, short):
    lisp_len, nxt, start, end = struct.unpack_from('=4i', data)
    line = 'ORU_QUEUE lisp_len=%d next=%d start=%d end=%d' % (lisp_len, nxt, start, end)
    if len(data) > 16:
        text = data[16:16 + lisp_len]
        line += ' ' + text_fields(data[16:], lisp_len, short)
        if 16 <= start <= end <= 16 + lisp_len:
            line += ' block=%s' % quote(text[start - 16:end - 16], short)
    return line + ' ' + outcome(err, reason)


def show_exec(data):
    parts = data.split(b'\0')[:-1]
    line = 'execv path=%s argc=%d' % (quote(parts[0]), len(parts) - 1)
    if len(parts) > 1:
        line += ' argv=' + ' '.join(quote(a) for a in parts[1:])
    return line


def records(name):
    """(kind, errno, reason, data) of each record; None without a log."""
    try:
        with open(name, 'rb') as f:
            raw = f.read()
    except FileNotFoundError:
        return None
    out = []
    pos = 0
    while pos < len(raw):
        kind, err, nreason, ndata = struct.unpack_from('=4i', raw, pos)
        pos += 16
        reason = raw[pos:pos + nreason]
        pos += nreason
        out.append((kind, err, reason, raw[pos:pos + ndata]))
        pos += ndata
    return out


def dump_text(name):
    for kind, _, _, data in records(name) or []:
        if kind == ORU_SET and len(data) > 4:
            (length,) = struct.unpack_from('=i', data)
            sys.stdout.buffer.write(data[4:4 + length])
        elif kind == ORU_QUEUE and len(data) > 16:
            (length,) = struct.unpack_from('=i', data)
            sys.stdout.buffer.write(data[16:16 + length])


def dump_log(name, short):
    recs = records(name)
    if recs is None:
        print('no requests')
        return
    for kind, err, reason, data in recs:
        if kind == ORU_SET:
            print(show_set(data, err, reason, short))
        elif kind == ORU_QUEUE:
            print(show_queue(data, err, reason, short))
        elif kind == 0:
            print(show_exec(data))
        else:
            print('request %#x %s' % (kind, outcome(err, reason)))


def dump_queue(name, short):
    try:
        with open(name, 'rb') as f:
            raw = f.read()
    except FileNotFoundError:
        raw = b''
    entries = []
    pos = 0
    while pos < len(raw):
        length, start, end = struct.unpack_from('=3i', raw, pos)
        pos += 12
        entries.append((length, start, end, raw[pos:pos + length]))
        pos += length
    print('queue: %d entries' % len(entries))
    for i, (length, start, end, text) in enumerate(entries):
        print('[%d] len=%d start=%d end=%d text=%s' % (i, length, start, end,
                                                       quote(text, short)))


def main(args):
    short = False
    i = 0
    while i < len(args):
        if args[i] == '--short':
            short = True
            i += 1
        elif args[i] == '--log' and i + 1 < len(args):
            dump_log(args[i + 1], short)
            i += 2
        elif args[i] == '--text' and i + 1 < len(args):
            dump_text(args[i + 1])
            i += 2
        elif args[i] == '--queue' and i + 1 < len(args):
            dump_queue(args[i + 1], short)
            i += 2
        else:
            sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv[1:])
