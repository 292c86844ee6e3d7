#!/usr/bin/python3
"""Local stand-in for the SMS web gateway, for tests, benchmarks and manual runs.

Usage:
    python3 tools/gateway_sim.py [--port N] [--bind 127.0.0.1] [--mode MODE[=ARG]]
                                 [--quiet]

    --port 0 (the default) picks a free port.  The first line on stdout is
    always "listening 127.0.0.1:<port>" (flushed), so a test can read the port
    before doing anything else.  Only loopback addresses are accepted for
    --bind.  --mode sets the starting mode, e.g. "--mode status=503" or
    "--mode hops=19".  SIGTERM and SIGINT stop the simulator within a fraction
    of a second, even with connections still hanging.

Pointing Zantro at it:
    The program talks to the simulator as an HTTP proxy, e.g.

        http_proxy=http://127.0.0.1:<port> ./zantro

    so requests arrive as "GET http://smsgate.example/sms/index.php?... HTTP/1.1".
    Any host works; H below is whatever host the request names.

Gateway traffic (absolute URIs, or origin-form with a Host header):
    http://H/sms/index.php?...textsms=...  a send, wherever it lands: on any host
                                          (the bare one, "www." or another), the
                                          script in any spelling a lenient server
                                          runs it by (letter case, escapes, "."
                                          and ".." segments, backslashes, path
                                          parameters, extra path, its folder or
                                          /sms/index), with a textsms or an action
                                          field: recorded as a copy, then
                                          answered per the mode.
    http://www.H/sms/index.php            the "accepted" page: 200, UTF-8 HTML.
    http://www.H/sms/index.php/ , .../SMS/index.php , .../sms/index.php?x=1
                                          also 200 with the same page, as a
                                          lenient web server would; a client
                                          that takes one of these for the
                                          accepted page must then fail on the
                                          address, not on a 404.
    http://H/sms/hop?n=K&of=N             intermediate hops of the "hops" mode.
    http://H/sms/status?next=URL          a status page on the way: 302 to URL
                                          (any host; chains of hops in a test).
    http://www.H/                         the gateway's home page: 200 HTML.
    http://down.example/...               a host the proxy cannot reach: 503 with
                                          an error page of the proxy's.
    http://H/sms/cookies?n=K&of=N&d=D&gw=G
                                          the hops of the "cookie-flood" mode.
    http://www.H/sms/дальше               (the path's letters in UTF-8, escaped,
                                          as browsers write a path) 302 to the
                                          accepted page; in any other bytes, 404.
    anything else                         404.
    CONNECT                               501 (no HTTPS through the proxy).

Control endpoint (origin-form, sent straight to the simulator, not via proxy):
    GET /__sim/mode?name=MODE[&arg=VALUE]   set the mode for following sends;
                                            200 "ok", 400 on unknown mode or bad
                                            arg.  Percent-encode ARG, e.g.
        curl -G http://127.0.0.1:$P/__sim/mode --data-urlencode name=redirect \\
             --data-urlencode 'arg=http://www.smsgate.example/sms/index.php?x=1'
    GET /__sim/mode                         200 JSON {"name": ..., "arg": ...}.
    GET /__sim/received                     200 JSON array of recorded sends.
    GET /__sim/requests                     200 JSON array of every gateway
                                            request's target (the request
                                            line's URI, bytes as Latin-1
                                            characters), sends included; a
                                            tunnel asked for as "CONNECT
                                            host:port".
    GET /__sim/arrivals                     200 JSON array of [target, time] for
                                            the same requests, time as a recorded
                                            send's.
    GET /__sim/reset                        forget the sends, mode back to "ok".
    GET /__sim/proxy.pac?answer=TEXT        a proxy auto-config (PAC) script whose
                                            FindProxyForURL returns TEXT for every
                                            address, e.g. "PROXY 127.0.0.1:$P" or
                                            "DIRECT".

A recorded send is a JSON object:
    fields       [[name, value], ...] in request order, decoded from
                 Windows-1251 (undecodable bytes appear as \\xNN escapes, and
                 decode_error is then set)
    fields_hex   the same pairs as hex of the raw bytes, for byte-exact checks
    raw          the query string exactly as received
    host         H as named in the request
    time         time.monotonic() on arrival (CLOCK_MONOTONIC on Linux, so it
                 can be compared with another process's clock)
    oper, tel, textsms
                 the last value of each name (what a PHP gateway would see),
                 null if absent
    decode_error null, or why strict Windows-1251 decoding failed
    cookies      how many cookies the request carried back
    cookie_names their names, in the order sent
    accept_encoding
                 the request's Accept-Encoding header, or null

Modes (the answer to a send; the accepted page is always served normally):
    ok                 302, Location: http://www.H/sms/index.php
    status   CODE      CODE (200-599, default 500) with a small HTML body
    loop               302 back to the very same send address.  Every repeat
                       arrives as a send and is recorded, as the real gateway
                       would see it.
    hops     N         exactly N redirects (N >= 1) before the accepted page:
                       the send answers 302 -> /sms/hop?n=1, hop n=K answers
                       302 -> hop n=K+1, and hop n=N-1 answers 302 -> the
                       accepted page.  One 3xx answer = one hop, so a client
                       allowed 20 redirects confirms with N <= 20 and fails with
                       N >= 21.  Hops carry N in the URL and are not recorded,
                       so changing the mode mid-chain does not disturb it.
    redirect URL       302 with exactly that Location (sent as UTF-8 bytes).
    page               200 HTML at the send address itself, no redirect.  It
                       carries the same "accepted" wording as the real page, so
                       only the address can tell them apart.
    meta     DELAY     200 HTML whose head has <meta http-equiv="refresh"
                       content="DELAY; url=http://www.H/sms/index.php">
                       (DELAY a non-negative number, default 0).
    refresh-header DELAY
                       200 with "Refresh: DELAY; url=http://www.H/sms/index.php".
    hang               read the request, never answer, keep the connection
                       open until the client closes it or the simulator stops.
    slow     SECONDS   record at once, wait SECONDS (default 2), then answer as
                       "ok"; a client that has gone away is silently dropped.
    noanswer           close the connection without sending a byte.
    huge     MB        200 text/html, Content-Length MB MiB (default 500,
                       fractions allowed), streamed as 64 KiB chunks of filler
                       without a meta refresh, never held in memory.
    reset              200 status line, Content-Length: 100000, about 1000 bytes
                       of body, then an abortive close (RST via SO_LINGER 0).
    malformed          "HTTP/1.1 OK-ish\\r\\nthis is not a header\\r\\n\\r\\n", close.
    rst                read the request, then an abortive close without a byte.
    cut      BYTES     send exactly BYTES (any text, e.g. "HTTP/1.1 302 Found\\r\\n
                       Locat" with real CR LF), then close.
    reload   header|meta
                       200 at the send address that reloads itself at once: a
                       "Refresh: 0" header, or <meta http-equiv="refresh"
                       content="0"> (a "please wait" page).
    keepalive          as "ok", keeping the connection open; a send that later
                       arrives on that same connection is recorded, then the
                       connection is closed without a byte (a client that
                       reuses connections has to guess, and may send again).
    trickle  CODE[:SECONDS]
                       CODE (302 to the accepted page, or a 200 page) with
                       Content-Length: 1000, then one byte of body every
                       SECONDS (default 25).
    long-header KIB    302 to the accepted page whose first header line holds
                       KIB KiB (huge values: a line without end).
    headers  N         302 to the accepted page after N small header fields
                       (huge values: headers without end).
    early-hints        "103 Early Hints", then the answer of "ok".
    accepted-fails WHAT
                       the send is answered as "ok", and the accepted page
                       itself then fails or moves on: WHAT is a status (e.g.
                       500), "reset", "hang", "noanswer", "reload" (it
                       refreshes itself), "elsewhere" (302 on to a page that
                       does not exist), "home" (302 on to the home page) or
                       "home-later" (200 with a meta refresh to the home page
                       after 3 s).
    spell    [meta[:DELAY]:]TEMPLATE
                       the send is answered with a 302 (or, with "meta:", a
                       200 Windows-1251 "retry" page whose meta refresh leads
                       on after DELAY seconds, default 0; in its attribute an
                       ampersand is written &amp;, unless it starts a
                       character reference) to the address TEMPLATE spells,
                       where {host} is H, {query} the
                       query as received, {query+} its fields re-encoded as
                       PHP's http_build_query writes them (+ for a space),
                       {query-reversed} its fields in the opposite order,
                       {query-raw} the query with its Windows-1251 letters as
                       raw bytes, {sessid} a new 26-character session id on
                       every answer, and {xNN} the raw byte 0xNN; the message
                       itself, without its signature (the text's last word)
                       and padding: {text} as %-escapes of its Windows-1251
                       bytes (%20 for a space), {text-upper} the same in
                       capitals, {text-utf8} as %-escapes of its UTF-8 bytes,
                       {text-utf8-raw} as raw UTF-8 bytes, {text-refs} as
                       HTML character references (&#1055;...); the rest is
                       written as UTF-8.  E.g.
                       "http://{host}/sms/index.php?{query}&PHPSESSID={sessid}"
                       leads back to the send with PHP's session id added: a
                       client that follows sends the message again, and every
                       copy is recorded.
    cookies  N         as "ok", and every answer (the send's, the accepted
                       page's and any other) sets N cookies never set before.
    cookie-flood N:K[:D]
                       the send sets a PHPSESSID cookie for H and answers 302 to
                       K hops on D other domains in turn (default 1:
                       cookies0.example, cookies1.example, ...), each of which
                       sets N cookies never set before; the last leads to the
                       accepted page.  A later send shows in its cookie_names
                       whether the gateway's session came back.
    answer   JSON      the send is answered with the page a JSON object
                       describes, every key optional:
                         status    the status (200-599, default 200); 204
                                   and 304 go without a body
                         headers   [[name, value], ...] sent as given
                         type      the Content-Type (default "text/html";
                                   null: none)
                         body      the page's text (default empty), where
                                   {accepted} is the accepted page's address,
                                   {host} is H, {filler:N} is N bytes of
                                   markup without a refresh, {repeat:N:TEXT}
                                   is TEXT repeated to N bytes, and {xNN} the
                                   raw byte 0xNN; the same fields may stand in
                                   header values
                         charset   the Python codec the body is written in
                                   (default "utf-8"), e.g. "cp1251",
                                   "utf-16-le"
                         bom       true: the codec's byte order mark first
                         compress  "gzip" or "deflate": the body compressed
                                   so, with its Content-Encoding, whatever the
                                   client asked for (as some servers do)
                       E.g. {"status": 404, "body": "<meta http-equiv=refresh
                       content='0;url={accepted}'>"} is an error page that
                       refreshes to the accepted page.

Unless --quiet, each send also prints a line such as
    received: operator 1, number 1234567, text 'Hello ZANTRO.TEST' (150 chars)
with the text's padding stripped and control characters escaped.
"""

import argparse
import gzip
import http.server
import ipaddress
import json
import os
import queue
import re
import select
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse
import zlib

GATEWAY_PATH = "/sms/index.php"
HOP_PATH = "/sms/hop"
FLOOD_PATH = "/sms/cookies"
# Stands for a host the proxy cannot reach; the simulator answers for it as a proxy does.
UNREACHABLE_HOST = "down.example"
STATUS_PATH = "/sms/status"
ONWARD_PATH = urllib.parse.quote("/sms/дальше")
CONTROL_PREFIX = "/__sim/"
ACCEPTED_HTML = "<html><body>Сообщение принято</body></html>".encode("utf-8")
HOME_HTML = "<html><body>SMS-шлюз</body></html>".encode("utf-8")
CHUNK = 64 * 1024
MIB = 1024 * 1024

# Set once on SIGTERM/SIGINT; every wait in a handler watches it so that
# hanging or slow connections never hold up the exit.
stopping = threading.Event()


# --------------------------------------------------------------------------
# Output.  A test may read only the first line and leave the rest in a pipe
# nobody drains; printing from handler threads would then block them once the
# pipe fills.  A single printer thread takes that risk instead, and lines are
# dropped rather than queued without bound.


class Printer:
    def __init__(self, quiet):
        self.quiet = quiet
        self.lines = queue.Queue(maxsize=10000)
        threading.Thread(target=self._run, name="printer", daemon=True).start()

    def say(self, line):
        if self.quiet:
            return
        try:
            self.lines.put_nowait(line)
        except queue.Full:
            pass

    def _run(self):
        while True:
            line = self.lines.get()
            try:
                sys.stdout.write(line + "\n")
                sys.stdout.flush()
            except (OSError, ValueError):
                pass
            self.lines.task_done()

    def drain(self, timeout):
        deadline = time.monotonic() + timeout
        while self.lines.unfinished_tasks and time.monotonic() < deadline:
            time.sleep(0.01)
        return not self.lines.unfinished_tasks


# --------------------------------------------------------------------------
# Modes.  Each parser turns the control endpoint's arg into the stored value
# or raises ValueError with a message for the 400 answer.


def _no_arg(arg):
    return None


def _int_in(low, high, default=None):
    def parse(arg):
        if arg is None:
            if default is None:
                raise ValueError("arg is required")
            return default
        if not re.fullmatch(r"\d+", arg):
            raise ValueError("arg must be a whole number")
        value = int(arg)
        if not low <= value <= high:
            raise ValueError(f"arg must be between {low} and {high}")
        return value

    return parse


def _number(default, text=False):
    def parse(arg):
        if arg is None:
            return default
        if not re.fullmatch(r"\d+(\.\d+)?", arg):
            raise ValueError("arg must be a non-negative number")
        # Delays go into the page verbatim, so "1.0" stays "1.0".
        return arg if text else float(arg)

    return parse


def _raw(arg):
    if not arg:
        raise ValueError("arg (the bytes to send) is required")
    return arg


def _one_of(*choices):
    def parse(arg):
        if arg not in choices:
            raise ValueError(f"arg must be one of {', '.join(choices)}")
        return arg

    return parse


def _trickle(arg):
    code, _, seconds = (arg or "").partition(":")
    if code not in ("200", "302"):
        raise ValueError("arg must be 200 or 302, optionally :SECONDS")
    if seconds and not re.fullmatch(r"\d+(\.\d+)?", seconds):
        raise ValueError("SECONDS must be a non-negative number")
    return int(code), float(seconds or 25)


def _failure(arg):
    if arg in ("reset", "hang", "noanswer", "reload", "elsewhere", "home", "home-later"):
        return arg
    return _int_in(200, 599)(arg)


SPELL_FIELDS = (
    "{host}",
    "{query}",
    "{query+}",
    "{query-reversed}",
    "{query-raw}",
    "{sessid}",
    "{text}",
    "{text-upper}",
    "{text-utf8}",
    "{text-utf8-raw}",
    "{text-refs}",
)


def _spell(arg):
    if not arg:
        raise ValueError("arg (the address template) is required")
    delayed = re.match(r"meta:(?:(\d+(?:\.\d+)?):)?", arg)
    if delayed:
        how, template = ("meta", delayed.group(1) or "0"), arg[delayed.end():]
    else:
        how, template = ("302", None), arg
    if any(c in template for c in "\r\n\0"):
        raise ValueError("the template must not contain CR, LF or NUL")
    unknown = {
        field
        for field in re.findall(r"\{[^}]*\}", template)
        if field not in SPELL_FIELDS and not re.fullmatch(r"\{x[0-9A-Fa-f]{2}\}", field)
    }
    if unknown:
        known = ", ".join(SPELL_FIELDS + ("{xNN}",))
        raise ValueError(f"unknown fields {sorted(unknown)}; known: {known}")
    return how, template


def _cookie_flood(arg):
    match = re.fullmatch(r"(\d+):(\d+)(?::(\d+))?", arg or "")
    if not match:
        raise ValueError("arg must be N:K or N:K:D (cookies an answer, answers, domains)")
    count, answers, domains = int(match.group(1)), int(match.group(2)), int(match.group(3) or 1)
    if not (1 <= count <= 1000 and 1 <= answers <= 100 and 1 <= domains <= answers):
        raise ValueError("N must be 1-1000, K 1-100 and D 1-K")
    return count, answers, domains


ANSWER_KEYS = {"status", "headers", "type", "body", "charset", "bom", "compress"}
ANSWER_FIELD = re.compile(r"\{(accepted|host|filler:\d+|repeat:\d+:[^}]*|x[0-9A-Fa-f]{2})\}")


def _answer(arg):
    try:
        page = json.loads(arg or "")
    except json.JSONDecodeError as error:
        raise ValueError(f"arg must be a JSON object: {error}")
    if not isinstance(page, dict):
        raise ValueError("arg must be a JSON object")
    unknown = set(page) - ANSWER_KEYS
    if unknown:
        raise ValueError(f"unknown keys {sorted(unknown)}; known: {sorted(ANSWER_KEYS)}")
    status = page.get("status", 200)
    if not isinstance(status, int) or not 200 <= status <= 599:
        raise ValueError("status must be a number from 200 to 599")
    headers = page.get("headers", [])
    if not isinstance(headers, list) or not all(
        isinstance(h, list) and len(h) == 2 and all(isinstance(x, str) for x in h) for h in headers
    ):
        raise ValueError("headers must be [[name, value], ...]")
    if any(c in "".join(x for h in headers for x in h) for c in "\r\n\0"):
        raise ValueError("headers must not contain CR, LF or NUL")
    content_type = page.get("type", "text/html")
    if content_type is not None and not isinstance(content_type, str):
        raise ValueError("type must be a text or null")
    body = page.get("body", "")
    if not isinstance(body, str):
        raise ValueError("body must be a text")
    charset = page.get("charset", "utf-8")
    try:
        "".encode(charset)
    except (LookupError, TypeError):
        raise ValueError(f"unknown charset {charset!r}")
    compress = page.get("compress")
    if compress not in (None, "gzip", "deflate"):
        raise ValueError("compress must be gzip or deflate")
    return {
        "status": status,
        "headers": headers,
        "type": content_type,
        "body": body,
        "charset": charset,
        "bom": bool(page.get("bom", False)),
        "compress": compress,
    }


def _url(arg):
    if not arg:
        raise ValueError("arg (the Location) is required")
    if any(c in arg for c in "\r\n\0"):
        raise ValueError("the Location must not contain CR, LF or NUL")
    return arg


MODES = {
    "ok": _no_arg,
    "status": _int_in(200, 599, default=500),
    "loop": _no_arg,
    "hops": _int_in(1, 10000),
    "redirect": _url,
    "page": _no_arg,
    "meta": _number("0", text=True),
    "refresh-header": _number("0", text=True),
    "hang": _no_arg,
    "slow": _number(2.0),
    "noanswer": _no_arg,
    "huge": _number(500.0),
    "reset": _no_arg,
    "malformed": _no_arg,
    "rst": _no_arg,
    "cut": _raw,
    "reload": _one_of("header", "meta"),
    "keepalive": _no_arg,
    "trickle": _trickle,
    "long-header": _int_in(1, 1 << 30),
    "headers": _int_in(0, 1 << 30),
    "early-hints": _no_arg,
    "accepted-fails": _failure,
    "spell": _spell,
    "cookies": _int_in(0, 1000),
    "cookie-flood": _cookie_flood,
    "answer": _answer,
}


class State:
    """Mode and recorded sends, shared by all handler threads."""

    def __init__(self):
        self.lock = threading.Lock()
        self.mode = ("ok", None)
        self.sends = []
        self.requests = []
        self.arrivals = []

    def set_mode(self, name, arg):
        if name not in MODES:
            raise ValueError(f"unknown mode {name!r}")
        value = MODES[name](arg)
        with self.lock:
            self.mode = (name, value)

    def get_mode(self):
        with self.lock:
            return self.mode

    def record(self, entry):
        with self.lock:
            self.sends.append(entry)

    def log_request(self, target, arrived):
        with self.lock:
            # A client caught in a loop must not grow the simulator without end.
            if len(self.requests) < 10000:
                self.requests.append(target)
                self.arrivals.append([target, arrived])

    def snapshot(self):
        with self.lock:
            return list(self.sends)

    def requests_snapshot(self):
        with self.lock:
            return list(self.requests)

    def arrivals_snapshot(self):
        with self.lock:
            return list(self.arrivals)

    def reset(self):
        with self.lock:
            self.sends.clear()
            self.requests.clear()
            self.arrivals.clear()
            self.mode = ("ok", None)


# --------------------------------------------------------------------------
# Recording.


def _percent_encode_raw_bytes(query):
    # http.server hands the request line over as Latin-1, so bytes that arrived
    # unescaped are single code points here; escaping them lets the Windows-1251
    # decode below treat them like their percent-encoded twins.
    return re.sub(r"[\x80-\xff]", lambda m: "%%%02X" % ord(m.group()), query)


def describe_send(host, query, arrived):
    normalized = _percent_encode_raw_bytes(query)
    # Latin-1 maps bytes 1:1, so this recovers exactly what was on the wire.
    byte_pairs = _byte_pairs(query)
    decode_error = None
    try:
        fields = urllib.parse.parse_qsl(
            normalized, keep_blank_values=True, encoding="cp1251", errors="strict"
        )
    except UnicodeDecodeError as error:
        decode_error = str(error)
        fields = [
            (n.decode("cp1251", "backslashreplace"), v.decode("cp1251", "backslashreplace"))
            for n, v in byte_pairs
        ]
    latest = dict(fields)
    return {
        "fields": [[n, v] for n, v in fields],
        "fields_hex": [[n.hex(), v.hex()] for n, v in byte_pairs],
        "raw": query,
        "host": host,
        "time": arrived,
        "oper": latest.get("oper"),
        "tel": latest.get("tel"),
        "textsms": latest.get("textsms"),
        "decode_error": decode_error,
    }


def _visible(value):
    if value is None:
        return "<missing>"
    if value.isprintable() and " " not in value and value:
        return value
    return repr(value)


def human_line(entry):
    text = entry["textsms"]
    if text is None:
        shown = "<missing>"
    else:
        shown = f"{text.rstrip(' ')!r} ({len(text)} chars)"
    line = (
        f"received: operator {_visible(entry['oper'])}, "
        f"number {_visible(entry['tel'])}, text {shown}"
    )
    if entry["decode_error"]:
        line += f" [not valid Windows-1251: {entry['decode_error']}]"
    return line


# --------------------------------------------------------------------------
# Addresses spelled from the send ("spell"), such as the ways a gateway may lead a client back to
# it.


def _pairs(query):
    return [pair.split("=", 1) if "=" in pair else [pair, ""] for pair in query.split("&") if pair]


def _build_query_plus(query):
    # PHP's http_build_query: each value's bytes through urlencode, which writes + for a space.
    byte_pairs = urllib.parse.parse_qsl(
        _percent_encode_raw_bytes(query), keep_blank_values=True, encoding="latin-1"
    )
    return "&".join(
        urllib.parse.quote_plus(n.encode("latin-1"), safe="-_.")
        + "="
        + urllib.parse.quote_plus(v.encode("latin-1"), safe="-_.")
        for n, v in byte_pairs
    ).encode("ascii")


def _raw_letters(query):
    # Bytes above 0x7f unescaped; what would break the fields or the header stays escaped.
    return _raw_above_ascii(_percent_encode_raw_bytes(query).encode("ascii"))


def _message(query):
    """The message a send carries, without its signature (the last word: the maker's address has
    no space) and the padding."""
    values = [v for n, v in _byte_pairs(query) if n == b"textsms"]
    text = values[-1].decode("cp1251", "replace").rstrip(" ") if values else ""
    return text[: text.rfind(" ")] if " " in text else ""


def _byte_pairs(query):
    return [
        (n.encode("latin-1"), v.encode("latin-1"))
        for n, v in urllib.parse.parse_qsl(
            _percent_encode_raw_bytes(query), keep_blank_values=True, encoding="latin-1"
        )
    ]


def _raw_above_ascii(escaped):
    return re.sub(rb"%([89A-Fa-f][0-9A-Fa-f])", lambda m: bytes([int(m.group(1), 16)]), escaped)


def _references(text):
    # Letters beyond ASCII as a page writes them into an attribute; the rest escaped, so that the
    # message's own signs cannot end the field or the address.
    return "".join(
        f"&#{ord(c)};" if ord(c) > 0x7F else urllib.parse.quote(c, safe="") for c in text
    ).encode("ascii")


SESSION_ID_LETTERS = "abcdefghijklmnopqrstuv0123456789"


def spell_send(template, host, query):
    """The Location bytes for a "spell" template, given the send's host and query as received
    (Latin-1 text holding the raw bytes)."""
    text = _message(query)
    values = {
        "{text}": urllib.parse.quote(text.encode("cp1251", "replace"), safe="").encode("ascii"),
        "{text-upper}": urllib.parse.quote(text.upper().encode("cp1251", "replace"), safe="").encode(
            "ascii"
        ),
        "{text-utf8}": urllib.parse.quote(text.encode("utf-8"), safe="").encode("ascii"),
        "{text-utf8-raw}": _raw_above_ascii(
            urllib.parse.quote(text.encode("utf-8"), safe="").encode("ascii")
        ),
        "{text-refs}": _references(text),
        "{host}": host.encode("latin-1"),
        "{query}": query.encode("latin-1"),
        "{query+}": _build_query_plus(query),
        "{query-reversed}": "&".join(
            "=".join(pair) for pair in reversed(_pairs(query))
        ).encode("latin-1"),
        "{query-raw}": _raw_letters(query),
        "{sessid}": "".join(
            SESSION_ID_LETTERS[b % len(SESSION_ID_LETTERS)] for b in os.urandom(26)
        ).encode("ascii"),
    }
    out = b""
    for piece in re.split(r"(\{[^}]*\})", template):
        byte = re.fullmatch(r"\{x([0-9A-Fa-f]{2})\}", piece)
        out += bytes([int(byte.group(1), 16)]) if byte else values.get(piece, piece.encode("utf-8"))
    return out


# Every cookie of the "cookies" mode is new: the counter runs across answers and connections.
_cookie_serial = iter(range(1, 1 << 62))
_cookie_lock = threading.Lock()


def new_cookies(count):
    with _cookie_lock:
        serials = [next(_cookie_serial) for _ in range(count)]
    return [("Set-Cookie", f"z{n}={os.urandom(10).hex()}; Path=/") for n in serials]


# --------------------------------------------------------------------------
# HTTP.


def _cookie_count(lines):
    return sum(1 for line in lines for part in line.split(";") if "=" in part)


def _cookie_names(lines):
    return [part.split("=", 1)[0].strip() for line in lines for part in line.split(";") if "=" in part]


def _bare(host):
    """The gateway's own name from a request's host: no port, no trailing dot, no "www.", in lower
    case."""
    name = host.rpartition(":")[0] if re.search(r":\d*$", host) else host
    name = name.rstrip(".").lower()
    return name[4:] if name.startswith("www.") else name


def _runs_send_script(path):
    """Whether a lenient server (PHP behind Apache on Windows, say) would run the send script for
    `path`: letters in any case, %-escapes (escaped again, too), backslashes, doubled slashes, "."
    and ".." segments, path parameters, trailing dots and spaces, extra path after the script's
    name, and its folder or its name without extension, which the folder's index answers, all lead
    to it."""
    for _ in range(3):
        path = urllib.parse.unquote(path)
    segments = []
    for segment in path.replace("\\", "/").lower().split("/"):
        segment = segment.partition(";")[0].partition("\0")[0]
        if segment == "..":
            segments = segments[:-1]
            continue
        segment = segment.rstrip(". ")
        if segment:
            segments.append(segment)
    script = [s for s in GATEWAY_PATH.split("/") if s]
    folder, stem = script[:-1], script[-1].partition(".")[0]
    return segments[: len(script)] == script or segments in (folder, folder + [stem])


def _carries_fields(query):
    return re.search(r"(^|&)(textsms|action)=", query) is not None


def _is_www(host):
    return host.lower().startswith("www.")


def _accepted_url(host):
    return f"http://www.{host}{GATEWAY_PATH}"


def _hop_url(host, n, total):
    return f"http://{host}{HOP_PATH}?n={n}&of={total}"


def _flood_url(gateway, n, total, domains):
    # Everything a hop needs rides along in its address.
    host = f"cookies{(n - 1) % domains}.example"
    return f"http://{host}{FLOOD_PATH}?n={n}&of={total}&d={domains}&gw={gateway}"


def _looks_like_accepted_page(path):
    # Exact page, or what a lenient server would also route to the same script.
    return path.lower() in (GATEWAY_PATH, GATEWAY_PATH + "/")


def _filler_chunk():
    line = b"<p>filler filler filler filler filler filler filler filler</p>\n"
    head = b"<html><head><title>big</title></head><body>\n"
    body = head + line * (CHUNK // len(line) + 1)
    return body[:CHUNK]


FILLER = _filler_chunk()


class GatewayHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "GatewaySim/1"
    # Long enough for any real exchange, short enough that an idle keep-alive
    # connection does not pin a thread for ever.
    timeout = 120

    # main() hangs the shared state on the server object.
    @property
    def state(self):
        return self.server.state

    def log_message(self, format, *args):
        pass

    # ---- plumbing -------------------------------------------------------

    def _respond(self, code, body=b"", content_type="text/html; charset=utf-8", headers=()):
        self.send_response(code)
        mode, arg = self.state.get_mode()
        if mode == "cookies" and not self.path.startswith(CONTROL_PREFIX):
            headers = list(headers) + new_cookies(arg)
        for name, value in headers:
            self.send_header(name, value)
        if code not in (204, 304):
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and code not in (204, 304):
            self.wfile.write(body)

    def _redirect(self, location):
        # send_header encodes as Latin-1; passing UTF-8 bytes through it lets
        # tests hand any Location to the client byte for byte.
        self._redirect_bytes(location.encode("utf-8"))

    def _redirect_bytes(self, location):
        html = b"<html><body>Moved</body></html>"
        self._respond(302, html, headers=[("Location", location.decode("latin-1"))])

    def _text(self, code, text):
        self._respond(code, text.encode("utf-8"), "text/plain; charset=utf-8")

    def _html_page(self, code, title, extra_head="", body_text=None):
        body_text = title if body_text is None else body_text
        html = (
            f"<html><head><title>{title}</title>{extra_head}</head>"
            f"<body>{body_text}</body></html>"
        )
        self._respond(code, html.encode("utf-8"))

    def _wait_for_client_close(self):
        poller = select.poll()
        poller.register(self.connection, select.POLLIN | select.POLLHUP | select.POLLERR)
        while not stopping.is_set():
            if not poller.poll(250):
                continue
            try:
                if not self.connection.recv(CHUNK):
                    return
            except OSError:
                return

    # ---- dispatch -------------------------------------------------------

    def do_CONNECT(self):
        self.state.log_request("CONNECT " + self.path, time.monotonic())
        self.close_connection = True
        self._text(501, "CONNECT is not supported")

    def do_GET(self):
        arrived = time.monotonic()
        if self.path.startswith(CONTROL_PREFIX):
            self._control()
            return
        self.state.log_request(self.path, arrived)
        if self.path.startswith("/"):
            host = (self.headers.get("Host") or "").strip()
            target = urllib.parse.urlsplit("http://" + host + self.path)
        else:
            target = urllib.parse.urlsplit(self.path)
        host = target.netloc.rpartition("@")[2]
        has_query = "?" in self.path
        query = target.query

        if not host:
            self._text(400, "no host")
        elif _bare(host) == UNREACHABLE_HOST:
            self._html_page(503, "503 Service Unavailable", body_text="The host could not be reached")
        elif _runs_send_script(target.path) and _carries_fields(query):
            entry = describe_send(host, query, arrived)
            cookies = self.headers.get_all("Cookie") or []
            entry["cookies"] = _cookie_count(cookies)
            entry["cookie_names"] = _cookie_names(cookies)
            entry["accept_encoding"] = self.headers.get("Accept-Encoding")
            self.state.record(entry)
            self.server.printer.say(human_line(entry))
            # The same handler serves every request of one connection.
            self.sends_here = getattr(self, "sends_here", 0) + 1
            self._answer_send(_bare(host))
        elif target.path == STATUS_PATH and has_query:
            self._status_page(query)
        elif _is_www(host):
            name, arg = self.state.get_mode()
            if name == "accepted-fails" and target.path == GATEWAY_PATH and not has_query:
                self._fail_accepted(_bare(host), arg)
            elif _looks_like_accepted_page(target.path):
                self._respond(200, ACCEPTED_HTML)
            elif target.path in ("", "/"):
                self._respond(200, HOME_HTML)
            elif target.path == ONWARD_PATH:
                self._redirect(_accepted_url(_bare(host)))
            else:
                self._html_page(404, "404 Not Found")
        elif target.path == HOP_PATH and has_query:
            self._hop(host, query)
        elif target.path == FLOOD_PATH and has_query:
            self._flood(query)
        else:
            self._html_page(404, "404 Not Found")

    def _hop(self, host, query):
        params = dict(urllib.parse.parse_qsl(query))
        try:
            n, total = int(params["n"]), int(params["of"])
        except (KeyError, ValueError):
            self._html_page(404, "404 Not Found")
            return
        if n + 1 < total:
            self._redirect(_hop_url(host, n + 1, total))
        else:
            self._redirect(_accepted_url(host))

    def _flood(self, query):
        params = dict(urllib.parse.parse_qsl(query))
        name, arg = self.state.get_mode()
        try:
            n, total, domains = int(params["n"]), int(params["of"]), int(params["d"])
            gateway = params["gw"]
        except (KeyError, ValueError):
            self._html_page(404, "404 Not Found")
            return
        count = arg[0] if name == "cookie-flood" else 0
        following = (
            _flood_url(gateway, n + 1, total, domains) if n < total else _accepted_url(gateway)
        )
        html = b"<html><body>Moved</body></html>"
        self._respond(302, html, headers=[("Location", following)] + new_cookies(count))

    def _status_page(self, query):
        following = dict(urllib.parse.parse_qsl(query)).get("next")
        if following:
            self._redirect(following)
        else:
            self._html_page(200, "Status")

    def _answer_send(self, host):
        name, arg = self.state.get_mode()
        accepted = _accepted_url(host)
        if name == "ok":
            self._redirect(accepted)
        elif name == "status":
            reason = self.responses.get(arg, ("Status",))[0]
            self._html_page(arg, f"{arg} {reason}")
        elif name == "loop":
            same = self.path if not self.path.startswith("/") else f"http://{host}{self.path}"
            self._redirect(same)
        elif name == "hops":
            self._redirect(accepted if arg == 1 else _hop_url(host, 1, arg))
        elif name == "redirect":
            self._redirect(arg)
        elif name == "page":
            self._html_page(200, "SMS", body_text="Сообщение принято")
        elif name == "meta":
            tag = f'<meta http-equiv="refresh" content="{arg}; url={accepted}">'
            self._html_page(200, "SMS", extra_head=tag, body_text="Подождите...")
        elif name == "refresh-header":
            body = "<html><body>Подождите...</body></html>".encode("utf-8")
            self._respond(200, body, headers=[("Refresh", f"{arg}; url={accepted}")])
        elif name == "hang":
            self.close_connection = True
            self._wait_for_client_close()
        elif name == "slow":
            stopping.wait(arg)
            try:
                self._redirect(accepted)
            except OSError:
                self.close_connection = True
        elif name == "noanswer":
            self.close_connection = True
        elif name == "huge":
            self._huge(int(arg * MIB))
        elif name == "reset":
            self._reset()
        elif name == "malformed":
            self.close_connection = True
            self.wfile.write(b"HTTP/1.1 OK-ish\r\nthis is not a header\r\n\r\n")
        elif name == "rst":
            self._abort()
        elif name == "cut":
            self.close_connection = True
            self.wfile.write(arg.encode("utf-8"))
        elif name == "reload":
            if arg == "header":
                body = "<html><body>Подождите...</body></html>".encode("utf-8")
                self._respond(200, body, headers=[("Refresh", "0")])
            else:
                tag = '<meta http-equiv="refresh" content="0">'
                self._html_page(200, "SMS", extra_head=tag, body_text="Подождите...")
        elif name == "keepalive":
            if self.sends_here == 1:
                self._redirect(accepted)
            else:
                self.close_connection = True
        elif name == "trickle":
            self._trickle(accepted, *arg)
        elif name == "long-header":
            self._stream_head(accepted, b"X-Filler: ", b"a" * CHUNK, arg * 1024, b"\r\n")
        elif name == "headers":
            line = b"X-Filler: 0123456789abcdef\r\n"
            self._stream_head(accepted, b"", line * (CHUNK // len(line)), arg * len(line), b"")
        elif name == "early-hints":
            self.wfile.write(b"HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n")
            self._redirect(accepted)
        elif name in ("accepted-fails", "cookies"):
            self._redirect(accepted)
        elif name == "cookie-flood":
            _, answers, domains = arg
            session = "".join(SESSION_ID_LETTERS[b % 32] for b in os.urandom(26))
            html = b"<html><body>Moved</body></html>"
            self._respond(
                302,
                html,
                headers=[
                    ("Location", _flood_url(host, 1, answers, domains)),
                    ("Set-Cookie", f"PHPSESSID={session}; path=/"),
                ],
            )
        elif name == "answer":
            self._answer_page(host, arg)
        elif name == "spell":
            (how, delay), template = arg
            query = self.path.partition("?")[2].partition("#")[0]
            location = spell_send(template, host, query)
            if how == "meta":
                # As a page would write it: an ampersand in an attribute is &amp;, unless it starts
                # a character reference the page means as one.
                url = re.sub(rb"&(?!#[0-9]+;|#[xX][0-9A-Fa-f]+;)", b"&amp;", location)
                url = url.replace(b'"', b"&quot;")
                page = f'<html><head><meta http-equiv="refresh" content="{delay};url='.encode()
                page += url + "\"></head><body>Подождите...</body></html>".encode("cp1251")
                self._respond(200, page, "text/html; charset=windows-1251")
            else:
                self._redirect_bytes(location)

    def _answer_page(self, host, page):
        accepted = _accepted_url(host)
        codec = page["charset"]

        def spelled(text, encode):
            out = b""
            for index, piece in enumerate(ANSWER_FIELD.split(text)):
                if index % 2 == 0:
                    out += encode(piece)
                elif piece == "accepted":
                    out += encode(accepted)
                elif piece == "host":
                    out += encode(host)
                elif piece.startswith("filler:"):
                    out += (FILLER * (int(piece[7:]) // CHUNK + 1))[: int(piece[7:])]
                elif piece.startswith("repeat:"):
                    size, _, unit = piece[7:].partition(":")
                    unit = encode(unit) or b" "
                    out += (unit * (int(size) // len(unit) + 1))[: int(size)]
                else:
                    out += bytes([int(piece[1:], 16)])
            return out

        body = spelled(page["body"], lambda text: text.encode(codec))
        if page["bom"]:
            body = "\ufeff".encode(codec) + body
        headers = [
            (name, spelled(value, lambda text: text.encode("utf-8")).decode("latin-1"))
            for name, value in page["headers"]
        ]
        if page["compress"] == "gzip":
            body = gzip.compress(body)
            headers.append(("Content-Encoding", "gzip"))
        elif page["compress"] == "deflate":
            body = zlib.compress(body)
            headers.append(("Content-Encoding", "deflate"))
        status = page["status"]
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status in (204, 304):
            self.end_headers()
            return
        if page["type"] is not None:
            self.send_header("Content-Type", page["type"])
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _fail_accepted(self, host, what):
        if what == "reset":
            self._reset()
        elif what == "hang":
            self.close_connection = True
            self._wait_for_client_close()
        elif what == "noanswer":
            self.close_connection = True
        elif what == "reload":
            self._respond(200, ACCEPTED_HTML, headers=[("Refresh", "0")])
        elif what == "elsewhere":
            self._redirect(f"http://www.{host}/sms/elsewhere")
        elif what == "home":
            self._redirect(f"http://www.{host}/")
        elif what == "home-later":
            tag = f'<meta http-equiv="refresh" content="3; url=http://www.{host}/">'
            self._html_page(200, "SMS", extra_head=tag, body_text="Сообщение принято")
        else:
            self._html_page(what, f"{what} {self.responses.get(what, ('Status',))[0]}")

    def _abort(self):
        self.close_connection = True
        try:
            self.connection.setsockopt(
                socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0)
            )
        except OSError:
            pass
        # The buffered reader holds a reference that would postpone the real close (and so the
        # RST) until the handler unwinds.
        self.rfile.close()
        self.connection.close()

    def _trickle(self, accepted, code, seconds):
        self.close_connection = True
        try:
            self.send_response(code)
            if code == 302:
                self.send_header("Location", accepted)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            for _ in range(1000):
                if stopping.wait(seconds):
                    return
                self.wfile.write(b"x")
        except OSError:
            pass

    def _stream_head(self, accepted, start, filler, length, end):
        """A 302 to the accepted page whose head carries `length` bytes of `filler` between
        `start` and `end`, written as it goes: the simulator never holds it."""
        self.close_connection = True
        try:
            self.wfile.write(b"HTTP/1.1 302 Found\r\n" + start)
            left = length
            while left > 0 and not stopping.is_set():
                piece = filler[:left]
                self.wfile.write(piece)
                left -= len(piece)
            tail = f"Location: {accepted}\r\nContent-Length: 0\r\n\r\n".encode("latin-1")
            self.wfile.write(end + tail)
        except OSError:
            pass

    def _huge(self, length):
        self.close_connection = True
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(length))
            self.end_headers()
            left = length
            while left > 0 and not stopping.is_set():
                piece = FILLER if left >= CHUNK else FILLER[:left]
                self.wfile.write(piece)
                left -= len(piece)
        except OSError:
            pass

    def _reset(self):
        self.close_connection = True
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(FILLER[:1000])
            # Give the client time to take in what was sent: an abortive close
            # discards anything still sitting in our send buffer.
            stopping.wait(0.2)
        except OSError:
            pass
        self._abort()

    # ---- control --------------------------------------------------------

    def _control(self):
        target = urllib.parse.urlsplit(self.path)
        params = dict(urllib.parse.parse_qsl(target.query, keep_blank_values=True))
        what = target.path[len(CONTROL_PREFIX):]
        if what == "mode":
            if "name" not in params:
                name, arg = self.state.get_mode()
                self._respond(
                    200,
                    json.dumps({"name": name, "arg": arg}).encode("utf-8"),
                    "application/json; charset=utf-8",
                )
                return
            try:
                self.state.set_mode(params["name"], params.get("arg"))
            except ValueError as error:
                self._text(400, str(error))
                return
            self._text(200, "ok")
        elif what == "received":
            body = json.dumps(self.state.snapshot(), ensure_ascii=False)
            self._respond(200, body.encode("utf-8"), "application/json; charset=utf-8")
        elif what == "requests":
            body = json.dumps(self.state.requests_snapshot())
            self._respond(200, body.encode("utf-8"), "application/json; charset=utf-8")
        elif what == "arrivals":
            body = json.dumps(self.state.arrivals_snapshot())
            self._respond(200, body.encode("utf-8"), "application/json; charset=utf-8")
        elif what == "reset":
            self.state.reset()
            self._text(200, "ok")
        elif what == "proxy.pac" and "answer" in params:
            script = "function FindProxyForURL(url, host) {\n    return %s;\n}\n" % json.dumps(
                params["answer"]
            )
            self._respond(200, script.encode("utf-8"), "application/x-ns-proxy-autoconfig")
        else:
            self._text(404, "unknown control request")


class GatewayServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # The stock server joins every handler thread on close, which would wait
    # for ever on a "hang" connection.
    block_on_close = False

    def handle_error(self, request, client_address):
        # Clients vanishing mid-answer is normal here (that is what the
        # failure modes provoke); anything else is a bug worth a traceback.
        if isinstance(sys.exc_info()[1], OSError):
            return
        super().handle_error(request, client_address)


class GatewayServer6(GatewayServer):
    address_family = socket.AF_INET6


def _parse_args(argv):
    parser = argparse.ArgumentParser(
        description="Local stand-in for the SMS web gateway (see the module docstring)."
    )
    parser.add_argument("--port", type=int, default=0, help="port, 0 picks a free one")
    parser.add_argument("--bind", default="127.0.0.1", help="loopback address to listen on")
    parser.add_argument("--mode", default="ok", help="starting mode, NAME or NAME=ARG")
    parser.add_argument("--quiet", action="store_true", help="do not print received sends")
    args = parser.parse_args(argv)
    try:
        if not ipaddress.ip_address(args.bind).is_loopback:
            parser.error("--bind must be a loopback address")
    except ValueError:
        parser.error("--bind must be a numeric loopback address")
    return parser, args


def main(argv=None):
    parser, args = _parse_args(argv)
    state = State()
    name, _, arg = args.mode.partition("=")
    try:
        state.set_mode(name, arg if arg else None)
    except ValueError as error:
        parser.error(f"--mode: {error}")

    server_class = GatewayServer6 if ":" in args.bind else GatewayServer
    try:
        server = server_class((args.bind, args.port), GatewayHandler)
    except OSError as error:
        print(f"cannot listen on {args.bind}:{args.port}: {error}", file=sys.stderr)
        return 1
    server.state = state

    # Pipes default to the locale's encoding, which may not cover Cyrillic.
    sys.stdout.reconfigure(encoding="utf-8", errors="backslashreplace")
    port = server.server_address[1]
    shown = f"[{args.bind}]" if ":" in args.bind else args.bind
    sys.stdout.write(f"listening {shown}:{port}\n")
    sys.stdout.flush()
    server.printer = Printer(args.quiet)

    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stopping.set())

    serving = threading.Thread(
        target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True
    )
    serving.start()
    while not stopping.wait(0.5):
        pass
    server.shutdown()
    server.server_close()
    server.printer.drain(0.5)
    return 0


if __name__ == "__main__":
    status = main()
    # Skip interpreter teardown: a daemon thread may be stuck writing to a pipe
    # nobody reads, and flushing stdout at exit would then block or abort.
    os._exit(status)
