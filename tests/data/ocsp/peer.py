#!/usr/bin/env python3
"""Odd OCSP peers for the tests. Each listens on 127.0.0.1 at a free port,
prints "PORT <n>" as its first line, and serves until it is killed.

  peer.py silent                  accepts and never answers
  peer.py answer FILE [STATUS]    answers every POST with FILE (HTTP STATUS, 200)
  peer.py page                    a 404 page in HTML
  peer.py flood                   a 200 answer whose body never ends
  peer.py trickle                 one byte of an answer every 200 ms
  peer.py tls CERT KEY UPSTREAM   TLS in front of 127.0.0.1:UPSTREAM
  peer.py swap UPSTREAM OLD NEW   forwards to 127.0.0.1:UPSTREAM with the serial
                                  OLD (hex) of the request's certificate ID
                                  replaced by NEW (same length)
"""
import socket
import socketserver
import ssl
import sys
import time


def read_request(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = sock.recv(4096)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def forward(request, port):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as up:
        up.sendall(request)
        answer = b""
        while True:
            chunk = up.recv(65536)
            if not chunk:
                return answer
            answer += chunk


def swap_serial(request, old, new):
    # The serial INTEGER follows the issuerKeyHash OCTET STRING (04 14 ...).
    pattern = bytes([2, len(old)]) + old
    at = request.find(pattern)
    while at >= 0 and request[at - 22:at - 20] != b"\x04\x14":
        at = request.find(pattern, at + 1)
    if at < 0:
        return request
    return request[:at + 2] + new + request[at + 2 + len(old):]


def http(status, body, ctype=b"application/ocsp-response"):
    return (b"HTTP/1.0 " + status + b"\r\nContent-Type: " + ctype +
            b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        mode, args = sys.argv[1], sys.argv[2:]
        s = self.request
        try:
            if mode == "silent":
                while s.recv(4096):
                    pass
            elif mode == "answer":
                read_request(s)
                status = (args[1] if len(args) > 1 else "200 OK").encode()
                with open(args[0], "rb") as f:
                    s.sendall(http(status, f.read()))
            elif mode == "page":
                read_request(s)
                s.sendall(http(b"404 Not Found", b"<html><body>Not Found</body></html>",
                               b"text/html"))
            elif mode == "flood":
                read_request(s)
                s.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
                block = b"\x30" * 65536
                while True:
                    s.sendall(block)
            elif mode == "trickle":
                read_request(s)
                while True:
                    s.sendall(b"H")
                    time.sleep(0.2)
            elif mode == "tls":
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.load_cert_chain(args[0], args[1])
                with ctx.wrap_socket(s, server_side=True) as t:
                    t.sendall(forward(read_request(t), int(args[2])))
            elif mode == "swap":
                request = swap_serial(read_request(s), bytes.fromhex(args[1]),
                                      bytes.fromhex(args[2]))
                s.sendall(forward(request, int(args[0])))
        except (OSError, ssl.SSLError):
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    with Server(("127.0.0.1", 0), Handler) as server:
        print("PORT", server.server_address[1], flush=True)
        server.serve_forever()
