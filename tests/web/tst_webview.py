#!/usr/bin/python3
"""The web view in a real browser, end to end.

A demonstration installation in a temporary folder with the web view switched
on at a free port of 127.0.0.1; the real varnick runs offscreen on a receiver
simulator, and Debian's chromium, headless under chromium-driver, is the
phone. Checked:

- the page without a session is the login page; a wrong password is told;
- signed in, a press at the simulator shows as a call on the page, which
  changes colour when the call reaches its first warning;
- "I'm on it" names the signed-in account as the call's staff;
- the cancel at the simulator closes the call on the page.

Screenshots of the floor at 390 x 844 (a phone) and 1024 x 768 go to --shots.
Ends with "N passed, N failed" and status 1 when any check failed.

    tests/web/tst_webview.py --bin build/bin [--shots DIR] [--keep]
"""

import argparse
import os
import socket
import subprocess
import sys
import shutil
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import sitekit  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

USER = "Jonas Berglund"  # an Edit account of the demonstration, on duty elsewhere
PASSWORD = "870870"  # the installation's default password
BUTTON = 3
PACK = "LangZH_CN.dll"
LANGUAGE_COMMAND = 34001  # the language menu's first pack
WITHIN = 5.0  # seconds for the page to show what the program did


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        print(("PASS  " if ok else "FAIL  ") + what, flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        return ok


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def installation(bin_dir, folder, port):
    admin = os.path.join(bin_dir, "varnick-admin")
    os.makedirs(folder)
    sitekit.run([admin, "init", folder])
    # The first warning after 3 seconds: the call changes colour while watched.
    sitekit.run([admin, "seed-demo", folder, "--days", "1", "--calls-per-day", "2",
                 "--thresholds", "3,3600,7200"])
    link = os.path.join(folder, "receiver")
    ini = os.path.join(folder, "Varnick.ini")
    with open(ini) as f:
        text = f.read()
    text = text.replace("[SerialPorts]\n", f"[SerialPorts]\nCOM1={link}\n")
    text += f"[Web]\nEnabled=1\nAddress=127.0.0.1\nPort={port}\n"
    with open(ini, "w") as f:
        f.write(text)
    program = os.path.join(folder, "varnick")
    os.link(os.path.join(bin_dir, "varnick"), program)
    # The Chinese pack that ships with the program, for a switch at the console.
    os.makedirs(os.path.join(folder, "Language"))
    shutil.copy(os.path.join(bin_dir, "Language", PACK), os.path.join(folder, "Language", PACK))
    return link


def pack_text(bin_dir, string_id):
    with open(os.path.join(bin_dir, "Language", PACK), encoding="utf-8") as pack:
        for line in pack:
            if line.startswith(f"{string_id}="):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def operate(control_path, line):
    """One operator command at the console (varnick --control); its answer."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(control_path)
        s.sendall((line + "\n").encode())
        return s.makefile("r", encoding="utf-8").readline().rstrip("\n")


def wait_until(what, timeout=WITHIN):
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = what()
        except Exception:  # an element replaced while it was read
            found = None
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.05)


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=390,844", "--lang=en-US"):
        options.add_argument(arg)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def viewport(driver, width, height):
    """Makes the page's viewport width x height."""
    driver.set_window_size(width, height)
    inner = driver.execute_script("return [window.innerWidth, window.innerHeight]")
    driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])


def call_card(driver):
    cards = driver.find_elements(By.CSS_SELECTOR, f'.call[data-addr="{BUTTON}"]')
    return cards[0] if cards else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--shots", default="")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    top = tempfile.mkdtemp(prefix="varnick-web.", dir="/tmp")
    shots = os.path.abspath(args.shots or top)
    os.makedirs(shots, exist_ok=True)
    checks = Checks()
    folder = os.path.join(top, "floor")
    port = free_port()
    base = f"http://127.0.0.1:{port}"
    link = installation(bin_dir, folder, port)

    sim = sitekit.Sim(bin_dir, link, log_path=os.path.join(top, "sim.log"))
    with open(os.path.join(top, "varnick.log"), "w") as log:
        control = os.path.join(top, "control")
        program = subprocess.Popen([os.path.join(folder, "varnick"), "--trace-calls", "--control", control],
                                   cwd=folder,
                                   env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
    driver = None
    try:
        up = wait_until(lambda: urllib.request.urlopen(base + "/", timeout=1).status == 200, timeout=20)
        if not checks.check(bool(up), "the program serves the login page"):
            return 1
        driver = browser()
        viewport(driver, 390, 844)
        driver.get(base + "/")
        checks.check(bool(driver.find_elements(By.ID, "login-form")), "without a session the page is the login")

        driver.find_element(By.ID, "login-user").send_keys(USER)
        driver.find_element(By.ID, "login-password").send_keys("wrong")
        driver.find_element(By.ID, "login-submit").click()
        told = wait_until(lambda: driver.find_element(By.ID, "login-error").text)
        checks.check(bool(told), f"a wrong password is told: {told!r}")
        time.sleep(1.1)  # the next login of this address waits a second
        password = driver.find_element(By.ID, "login-password")
        password.clear()
        password.send_keys(PASSWORD)
        driver.find_element(By.ID, "login-submit").click()
        floor = wait_until(lambda: driver.find_elements(By.ID, "groups"))
        checks.check(bool(floor), "signed in, the floor shows")
        wait_until(lambda: USER in driver.find_element(By.ID, "user").text)

        sim.command(f"press {BUTTON} 2")
        card = wait_until(lambda: call_card(driver))
        if not checks.check(card is not None, "a press at the receiver shows on the page"):
            return 1
        first = card.value_of_css_property("background-color")
        warned = wait_until(lambda: call_card(driver).get_attribute("data-state") == "3", timeout=10)
        second = call_card(driver).value_of_css_property("background-color")
        checks.check(bool(warned) and first != second,
                     f"the call changes colour at its first warning ({first} -> {second})")
        driver.find_element(By.ID, "show-plans").click()
        blinking = wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, f'.mark.calling[data-addr="{BUTTON}"]'))
        checks.check(bool(blinking), "the calling button blinks on its plan")
        time.sleep(0.5)  # the plan's picture
        driver.save_screenshot(os.path.join(shots, "web-phone-plan-390x844.png"))
        driver.find_element(By.ID, "show-calls").click()
        time.sleep(0.3)
        driver.save_screenshot(os.path.join(shots, "web-phone-390x844.png"))

        before = call_card(driver).find_element(By.CSS_SELECTOR, ".staff .value").text
        checks.check(before != USER, f"the call names the staff on duty first ({before!r})")
        call_card(driver).find_element(By.CSS_SELECTOR, ".take").click()
        taken = wait_until(lambda: call_card(driver).find_element(By.CSS_SELECTOR, ".staff .value").text == USER)
        checks.check(bool(taken), "I'm on it names the signed-in account as the call's staff")

        viewport(driver, 1024, 768)
        time.sleep(0.5)
        driver.save_screenshot(os.path.join(shots, "web-desk-1024x768.png"))

        # The console switches to Chinese: the open page follows at once.
        answer = operate(control, f"menu {LANGUAGE_COMMAND}")
        sign_out = pack_text(bin_dir, 1003)
        switched = wait_until(lambda: driver.find_element(By.ID, "sign-out").text == sign_out)
        warning = pack_text(bin_dir, 226)
        titled = wait_until(lambda: any(warning in title.text for title in
                                        driver.find_elements(By.CSS_SELECTOR, ".group-title")))
        checks.check(answer == "ok" and bool(switched) and bool(titled),
                     f"a language switched at the console reaches the open page ({answer!r})")
        driver.save_screenshot(os.path.join(shots, "web-desk-chinese-1024x768.png"))

        sim.command(f"cancel {BUTTON}")
        gone = wait_until(lambda: call_card(driver) is None)
        checks.check(bool(gone), "the cancel at the receiver closes the call on the page")
    finally:
        if driver:
            driver.quit()
        sitekit.stop_process(program)
        sim.stop()
        print(f"screenshots and logs in {shots if args.shots else top}")
        if not args.keep and args.shots:
            shutil.rmtree(top, ignore_errors=True)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
