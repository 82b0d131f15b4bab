#!/usr/bin/env python3
"""A stand-in for the maker's update server in tests: plain HTTP on 127.0.0.1 only.

update_server.py --mode MODE --port-file FILE --requests FILE [--body FILE] [--max-seconds S]

It listens on a free loopback port, writes the port number to FILE once it listens, and appends the
request line of every request to the requests file (flushed before any answer goes out). MODE says
how it answers:
  body     the bytes of the body file after an "HTTP/1.0 200 OK" header with their length
  nothing  closes the connection without a word
  endless  a header without length, then lines of text until the client hangs up
  wait     reads the request and waits, answering nothing, until the client hangs up
Requests are bounded (16 KiB of request head), and no connection lives longer than --max-seconds
(default 120), so a test that fails never leaves it busy for long. The test stops it with SIGTERM.
"""
import argparse
import os
import socket
import threading
import time

MAX_HEAD = 16 * 1024

def read_head(conn):
    head = b""
    while b"\r\n\r\n" not in head and b"\n\n" not in head and len(head) < MAX_HEAD:
        chunk = conn.recv(4096)
        if not chunk:
            break
        head += chunk
    return head[:MAX_HEAD]

def serve(conn, args, lock):
    deadline = time.monotonic() + args.max_seconds
    conn.settimeout(args.max_seconds)
    try:
        head = read_head(conn)
        line = head.split(b"\n", 1)[0].rstrip(b"\r")
        with lock:
            with open(args.requests, "ab") as log:
                log.write(line + b"\n")
                log.flush()
        if args.mode == "body":
            with open(args.body, "rb") as f:
                body = f.read()
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n" % len(body) + body)
        elif args.mode == "endless":
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
            chunk = b"info=" + b"x" * 1018 + b"\n"
            while time.monotonic() < deadline:
                conn.sendall(chunk * 16)
        elif args.mode == "wait":
            while time.monotonic() < deadline and conn.recv(4096):
                pass
    except OSError:
        pass  # the client hung up or ran out of time: nothing more to do
    finally:
        conn.close()

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["body", "nothing", "endless", "wait"], required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--requests", required=True)
    parser.add_argument("--body")
    parser.add_argument("--max-seconds", type=float, default=120)
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    temporary = args.port_file + ".part"
    with open(temporary, "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(temporary, args.port_file)

    lock = threading.Lock()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, args, lock), daemon=True).start()

if __name__ == "__main__":
    main()
