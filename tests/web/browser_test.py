#!/usr/bin/env python3
"""karvel-web in a real browser: headless Chromium driven by Selenium opens the form, types a
waybill number and a tail, submits, and sees the journey, at a phone's width and a desktop's.
Screenshots go to --out. axe-core, when it can be had from npm, must report no serious or critical
accessibility violation.

Exit codes: 0 passed, 1 failed, 77 skipped (the browser cannot start at all)."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def start_server(binary, database):
    proc = subprocess.Popen(
        [binary, "--listen", "127.0.0.1:0", "--connection", "Provider=SQLite;Data Source=" + database],
        stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 30
    while time.time() < deadline:
        line = proc.stderr.readline()
        if not line:
            break
        match = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
        if match:
            return proc, int(match.group(1))
    proc.kill()
    fail("karvel-web did not start")


def axe_source(folder):
    """axe.min.js from npm, installed into `folder` once; None (with a note) when npm cannot."""
    if not folder:
        return None
    path = os.path.join(folder, "node_modules", "axe-core", "axe.min.js")
    if not os.path.exists(path) and shutil.which("npm"):
        os.makedirs(folder, exist_ok=True)
        try:
            subprocess.run(["npm", "install", "--prefix", folder, "--no-audit", "--no-fund", "--silent", "axe-core@4"],
                           check=True, timeout=180, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        except (subprocess.SubprocessError, OSError) as e:
            print("NOTE: axe-core could not be installed from npm (%s): accessibility check skipped" % e, flush=True)
            return None
    if not os.path.exists(path):
        print("NOTE: axe-core not available (no npm): accessibility check skipped", flush=True)
        return None
    with open(path, encoding="utf-8") as f:
        return f.read()


def new_driver():
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("SKIP: python3-selenium is not installed", flush=True)
        sys.exit(SKIP)
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if not os.path.exists(driver_path):
        print("SKIP: chromedriver is not installed (chromium-driver)", flush=True)
        sys.exit(SKIP)
    options = webdriver.ChromeOptions()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--lang=zh-CN", "--force-device-scale-factor=1"):
        options.add_argument(arg)
    try:
        return webdriver.Chrome(service=Service(driver_path), options=options)
    except Exception as e:  # the browser cannot start here at all
        print("SKIP: Chromium cannot start: %s" % e, flush=True)
        sys.exit(SKIP)


def check_axe(driver, source, label):
    if source is None:
        return
    driver.execute_script(source)
    result = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {resultTypes: ['violations']}).then(r => done(r.violations)).catch(e => done(String(e)));")
    if isinstance(result, str):
        fail("%s: axe-core failed: %s" % (label, result))
    serious = [v for v in result if v.get("impact") in ("serious", "critical")]
    for v in result:
        print("  axe %s: %s (%s, %d nodes)" % (label, v["id"], v.get("impact"), len(v.get("nodes", []))))
    if serious:
        fail("%s: serious accessibility violations: %s" % (label, ", ".join(v["id"] for v in serious)))
    print("axe-core %s: no serious violation" % label, flush=True)


def journey(driver, base, number, width, height, out, axe):
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException, WebDriverException
    from selenium.webdriver.support.ui import WebDriverWait

    # A submit replaces the page: an element read while the new one loads is gone the next moment
    # (Chromium says so as stale, or as a node that "does not belong to the document").
    def wait(condition):
        def read(d):
            try:
                return condition(d)
            except WebDriverException as e:
                if "does not belong to the document" in str(e):
                    return False
                raise
        WebDriverWait(driver, 10, ignored_exceptions=(NoSuchElementException, StaleElementReferenceException)).until(
            read)

    # The width a phone or a desktop gives the page (a phone's as a phone's, honouring the viewport tag).
    metrics = {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 500}
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
    driver.get(base + "/")
    if "华运物流" not in driver.title:
        fail("the form's title lacks the firm's name: %r" % driver.title)
    page = driver.find_element(By.TAG_NAME, "body").text
    if "400-800-1234" not in page:
        fail("the form lacks the hotline")
    check_axe(driver, axe, "form %dpx" % width)

    driver.find_element(By.ID, "no").send_keys(number)
    driver.find_element(By.ID, "tail").send_keys("8000")
    driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    wait(lambda d: d.find_elements(By.ID, "result"))
    text = driver.find_element(By.TAG_NAME, "main").text
    for shown in ("运单 " + number, "已开单", "已发货", "已到达", "杭州 → 广州", "王*霞", "138****8000",
                  "杭州华**公司", "棉布 12 件", "顺达专线", "SD-778812", "020-86001234", "¥500.00",
                  "已到长沙中转", "杭州发出_单号:SD-778812"):
        if shown not in text:
            fail("%dpx: the journey lacks %r:\n%s" % (width, shown, text))
    for hidden in ("王小霞", "13812348000", "内部备注", "李四"):
        if hidden in driver.page_source:
            fail("%dpx: the page shows %r" % (width, hidden))
    records = driver.find_elements(By.CSS_SELECTOR, ".records li")
    if len(records) != 2 or "已到长沙中转" not in records[0].text:
        fail("tracking records are not newest first: %r" % [r.text for r in records])
    current = driver.find_elements(By.CSS_SELECTOR, ".stages [aria-current=step]")
    if len(current) != 1 or current[0].text != "已发货":
        fail("the progress strip does not mark 已发货")
    if "tail=8000" not in driver.current_url:
        fail("the form did not submit by GET: %s" % driver.current_url)
    overflow = driver.execute_script("return document.documentElement.scrollWidth - window.innerWidth")
    if overflow > 0:
        fail("%dpx: the page is %dpx wider than the window" % (width, overflow))
    # Tall enough for the whole journey in the screenshot.
    full = driver.execute_script("return document.documentElement.scrollHeight")
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", dict(metrics, height=max(height, full)))
    shot = os.path.join(out, "karvel-web-%d.png" % width)
    driver.save_screenshot(shot)
    print("screenshot: " + shot, flush=True)
    check_axe(driver, axe, "journey %dpx" % width)

    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
    box = driver.find_element(By.ID, "tail")
    box.clear()
    box.send_keys("8001")
    driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    wait(lambda d: "未找到该运单" in d.find_element(By.TAG_NAME, "main").text)
    if driver.find_elements(By.ID, "result"):
        fail("a wrong tail still shows the journey")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--axe-dir")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    with tempfile.TemporaryDirectory() as tmp:
        database = os.path.join(tmp, "KAVO.db")
        number = subprocess.run([args.fixture, database], check=True, capture_output=True, text=True).stdout.strip()
        axe = axe_source(args.axe_dir)
        server, port = start_server(args.web, database)
        driver = None
        try:
            driver = new_driver()
            for width, height in ((375, 812), (1280, 900)):
                journey(driver, "http://127.0.0.1:%d" % port, number, width, height, args.out, axe)
        finally:
            if driver:
                driver.quit()
            server.terminate()
            server.wait(timeout=15)
    print("PASS", flush=True)


if __name__ == "__main__":
    main()
