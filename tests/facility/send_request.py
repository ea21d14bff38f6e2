#!/usr/bin/env python3
"""Sends one hand-made request with ioctl, to test what the preloaded
stand-in facility accepts and refuses.

  send_request.py set LEN TEXT
  send_request.py queue LISP_LEN NEXT START END [TEXT]
  send_request.py other FD REQUEST

TEXT takes C escapes (\\n, \\x00); a zero byte is always added after it.
The header is sent as given, so it may disagree with the text.  Prints "ok"
or the name of the error number.
"""
import codecs
import ctypes
import errno
import struct
import sys

ORU_SET = 0x455901
ORU_QUEUE = 0x455902


def text_arg(s):
    return codecs.escape_decode(s.encode('latin-1'))[0] + b'\0'


def main(args):
    if len(args) == 3 and args[0] == 'set':
        fd, request = -1, ORU_SET
        buf = struct.pack('=i', int(args[1])) + text_arg(args[2])
    elif len(args) in (5, 6) and args[0] == 'queue':
        fd, request = -1, ORU_QUEUE
        buf = struct.pack('=4i', *map(int, args[1:5]))
        if len(args) == 6:
            buf += text_arg(args[5])
    elif len(args) == 3 and args[0] == 'other':
        fd, request = int(args[1]), int(args[2], 0)
        buf = b'\0' * 64
    else:
        sys.exit(__doc__)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ioctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_char_p]
    result = libc.ioctl(fd, request, ctypes.create_string_buffer(buf, len(buf)))
    if result == 0:
        print('ok')
    else:
        print(errno.errorcode.get(ctypes.get_errno(), 'errno %d' % ctypes.get_errno()))


if __name__ == '__main__':
    main(sys.argv[1:])
