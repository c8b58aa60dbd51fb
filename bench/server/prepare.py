#!/usr/bin/env python3
"""Registers bench-0 .. bench-(N-1) and enters them into tournament T, over keep-alive HTTP."""
import http.client
import sys
import urllib.parse

port, players, tournament, token = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
conn = http.client.HTTPConnection("127.0.0.1", port)
headers = {"Content-Type": "application/x-www-form-urlencoded"}


def post(path, fields):
    conn.request("POST", "/keno2/api/" + path, urllib.parse.urlencode(fields), headers)
    body = conn.getresponse().read().decode()
    if '"success"' not in body:
        sys.exit(path + ": " + body)


for i in range(players):
    uid = "bench-%d" % i
    post("register_user.php", [("register_token", uid), ("token", token), ("name", "Bench %d" % i),
                               ("fcm", ""), ("credit", "1000")])
    post("enter_tournament.php", [("register_token", uid), ("token", token), ("tournament", tournament)])
