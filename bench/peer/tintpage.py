#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The colour page as a Python CGI script: the peer that tintpage is measured
against. It reads the body once, takes the colour from a body that begins
with color=, and writes the same page, HTML-escaped the same way."""
import os
import sys

BODY_MAX = 1024
COLOUR_MAX = 15


def colour_of(body):
    if not body.startswith(b"color="):
        return b""
    words = body[len(b"color="):].split()
    return words[0][:COLOUR_MAX] if words else b""


def escaped(text):
    return (text.replace(b"&", b"&amp;").replace(b"<", b"&lt;")
            .replace(b">", b"&gt;").replace(b'"', b"&quot;"))


def main():
    body = os.read(0, BODY_MAX).split(b"\0", 1)[0]
    page = (b"Content-type: text/html\n\n<html>\n<head>\n<title>CGI Output</title>\n</head>\n"
            b'<body bgcolor="' + escaped(colour_of(body)) + b'"><h1> Hello world! </h1><h2>'
            + escaped(body) + b"</h2></body></html>\n")
    sys.stdout.buffer.write(page)


main()
