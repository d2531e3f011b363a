#!/usr/bin/env python3
"""Writes the logs behind the client, application, origin and security
chapter checks: an IIS log and an nginx JSON-lines log with IPv4, IPv6 and
host-name clients, referrers written in capitals, with "www.", ports and user
parts, a scanner with exactly three sensitive hits, a client with 50 404s in
101 requests, issuers' test card numbers in paths and queries, and secret
values in queries. Run it from this folder; it rewrites both files."""

FIELDS = ("date time s-sitename cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
          "cs(User-Agent) cs(Referer) cs-host sc-status sc-substatus sc-win32-status sc-bytes "
          "cs-bytes time-taken")

BROWSER = "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/120.0+Safari/537.36"
SCANNER = "Mozilla/5.0+zgrab/0.x"
OWN_HOST = "WWW.Example.ORG:443"


class W3cLog:
    def __init__(self):
        self.lines = ["#Software: Microsoft Internet Information Services 10.0",
                      "#Version: 1.0",
                      "#Date: 2026-01-31 10:00:00",
                      "#Fields: " + FIELDS]
        self.second = 36000

    def add(self, client, stem, query="-", status=200, method="GET", user="-", agent=BROWSER,
            referer="-", sent=2048, received=300, taken=40):
        t = self.second
        self.second += 1
        when = "2026-01-31 %02d:%02d:%02d" % (t // 3600, t // 60 % 60, t % 60)
        self.lines.append(" ".join([when, "W3SVC1", method, stem, query, "443", user, client, agent,
                                    referer, OWN_HOST, str(status), "0", "0", str(sent),
                                    str(received), str(taken)]))


def w3c_log():
    log = W3cLog()
    # One /24 with two clients, one /64, and a client logged by name.
    for i in range(20):
        log.add("10.1.2.3", "/shop/list", referer="https://admin@WWW.Example.ORG:8443/shop/start")
    for i in range(10):
        log.add("10.1.2.200", "/shop/item.aspx", "utm_source=news&utm_campaign=winter",
                referer="https://www.google.com/search?q=shoes")
    for i in range(8):
        log.add("2001:db8:0:1::5", "/index.html", referer="https://News.Example.NET/story/today")
    for i in range(5):
        log.add("proxy.corp.example", "/css/site.css", referer="https://www.example.org/index.html")

    # A scanner with exactly three sensitive hits.
    for stem in ("/.env", "/.git/config", "/web.config"):
        log.add("198.51.100.7", stem, status=404, agent=SCANNER)
    log.add("198.51.100.7", "/", agent=SCANNER)

    # 50 404s in 101 requests: not a scanner.
    for i in range(101):
        if i % 2 == 0 and i < 100:
            log.add("203.0.113.9", "/missing/page-%s" % chr(ord("a") + i % 26), status=404)
        else:
            log.add("203.0.113.9", "/")

    # Issuers' test card numbers in the path and in the query.
    log.add("10.1.2.3", "/pay/4111111111111111/confirm", status=404)
    log.add("10.1.2.3", "/receipt/6011111111111117.pdf")
    log.add("10.1.2.200", "/checkout", "card=5555555555554444&step=2", method="POST", status=500)
    log.add("10.1.2.200", "/checkout", "pan=378282246310005")

    # Secret values in queries.
    log.add("10.1.2.3", "/login", "user=alice&password=Hunter2secret", method="POST", status=401,
            user="alice")
    log.add("10.1.2.3", "/api/data", "token=tok9f8e7d6c5b4a3", status=403)
    log.add("2001:db8:0:1::5", "/api/data", "api_key=AKIAEXAMPLEKEY42", status=404)

    # An attack pattern and an unusual method.
    log.add("198.51.100.7", "/search", "q=1'+union+select+password+from+users", status=400, agent=SCANNER)
    log.add("10.1.2.200", "/api/orders/17", method="DELETE", status=204)
    return "\r\n".join(log.lines) + "\r\n"


def nginx_log():
    lines = []
    rows = [
        ("192.0.2.44", "198.51.100.23", "carol", "GET /account?password=JsonSecret1&id=7 HTTP/1.1", 404),
        ("192.0.2.44", "198.51.100.23", "carol", "POST /login?token=JsonToken22 HTTP/1.1", 401),
        ("192.0.2.45", "-", "-", "GET /pay?card=4012888888881881 HTTP/1.1", 404),
        ("192.0.2.45", "-", "-", "GET /index.html HTTP/1.1", 200),
    ]
    for i, (addr, forwarded, user, request, status) in enumerate(rows):
        lines.append(
            '{"time_iso8601":"2026-01-31T11:00:%02d+00:00","remote_addr":"%s","remote_user":"%s",'
            '"request":"%s","status":%d,"body_bytes_sent":512,"http_referer":"-",'
            '"http_user_agent":"curl/8.0.1","http_x_forwarded_for":"%s"}'
            % (i, addr, user, request, status, forwarded))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    with open("u_ex260131.log", "w", newline="") as f:
        f.write(w3c_log())
    with open("access_json.log", "w", newline="") as f:
        f.write(nginx_log())
