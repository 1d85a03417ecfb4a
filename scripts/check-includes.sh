#!/usr/bin/env bash
# Lists every #include "..." under src/ that runs against the direction of the layers and fails
# when there is one. The layers, bottom to top:
#   data/
#   widgets/, session/, backup/          (on data/; none of them includes another of the three)
#   reports/                             (on those)
#   the features: accounts, catalogue, directories, dispatch, messaging, statistics, waybills, web, ...
#                                        (on any of the above; another feature only through its logic/)
#   app/                                 (on top: the only folder that includes the features' windows)
# Logic parts (a folder's logic/, and the reports/ files outside the reports_ui target) are built
# without widgets and without the session: they include only data/ and other logic parts.
# An include must name its file relative to its own folder or to src/. Below app/, no code reaches
# for the one session through TDBM::dm() or TDBM::instance(): windows get a Session value.
# Usage: scripts/check-includes.sh [source root]
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"

# The report windows are the sources of the reports_ui target; the rest of reports/ is logic.
reports_ui=$(awk '/add_library\(reports_ui/ { on = 1 } on { print } on && /\)/ { exit }' src/reports/CMakeLists.txt |
    grep -oE '[A-Za-z0-9_]+\.cpp' | sed 's/\.cpp$//' | tr '\n' ' ')

find src -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort |
awk -v reports_ui="$reports_ui" '
function normal(path,    n, a, out, i, k) {
    n = split(path, a, "/"); k = 0
    for (i = 1; i <= n; i++) {
        if (a[i] == "." || a[i] == "") continue
        if (a[i] == ".." && k > 0) { k--; continue }
        out[++k] = a[i]
    }
    path = out[1]
    for (i = 2; i <= k; i++) path = path "/" out[i]
    return path
}
function folder(path,    a) { split(path, a, "/"); return a[2] }
function base(path,    n, a) { n = split(path, a, "/"); sub(/\.(cpp|h)$/, "", a[n]); return a[n] }
function isLogic(path,    a) {
    split(path, a, "/")
    if (a[3] == "logic") return 1
    if (a[2] == "reports") return !(base(path) in reportWindows)
    return 0
}
function rank(f) {
    if (f == "data") return 0
    if (f == "widgets" || f == "session" || f == "backup") return 1
    if (f == "reports") return 2
    if (f == "app") return 4
    return 3
}
function fault(from, to,    ff, ft, lf, lt, rf, rt) {
    ff = folder(from); ft = folder(to); lf = isLogic(from); lt = isLogic(to)
    if (ff == ft) return (lf && !lt) ? "logic includes a window of its own folder" : ""
    if (lf && ft != "data" && !lt) return "logic includes " ft "/ outside its logic parts"
    rf = rank(ff); rt = rank(ft)
    if (rt > rf) return ff "/ sits below " ft "/"
    if (rt < rf) return ""
    if (rf == 3) return lt ? "" : "a feature includes another feature'"'"'s window (open it through the window registry)"
    return ff "/ and " ft "/ are side by side and do not include each other"
}
BEGIN {
    n = split(reports_ui, w, " ")
    for (i = 1; i <= n; i++) reportWindows[w[i]] = 1
}
{ files[++count] = $0; exists[$0] = 1 }
END {
    bad = 0
    for (i = 1; i <= count; i++) {
        f = files[i]; dir = f; sub(/\/[^\/]*$/, "", dir); line = 0
        while ((getline text < f) > 0) {
            line++
            if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
            inc = text; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
            if (inc ~ /\.moc$/) continue
            target = normal(dir "/" inc)
            if (!(target in exists)) target = normal("src/" inc)
            if (!(target in exists)) {
                printf "%s:%d: #include \"%s\": names no file of its folder or of src/\n", f, line, inc
                bad++
                continue
            }
            why = fault(f, target)
            if (why != "") { printf "%s:%d: #include \"%s\": %s\n", f, line, inc, why; bad++ }
        }
        close(f)
    }
    if (bad > 0) { printf "%d include(s) against the layer order\n", bad; exit 1 }
}' || status=1

if grep -rnE 'TDBM::(dm|instance)\(\)' src --include='*.cpp' --include='*.h' | grep -vE '^src/(app|session)/'; then
    echo "TDBM::dm() or TDBM::instance() below app/: hand the window a Session instead"
    status=1
fi
exit "${status:-0}"
