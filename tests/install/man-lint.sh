#!/bin/bash
# SPDX-License-Identifier: MIT
# Lints manual pages the three ways that matter: groff with every warning
# (-ww), mandoc's linter, and man-db's own warnings as lintian runs them.
# Any message at all is a failure.
#   man-lint.sh PAGE...
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: $0 PAGE..." >&2; exit 2; }
fallos=0
for pagina in "$@"; do
    mensajes=$(
        groff -man -ww -z -k "$pagina" 2>&1
        mandoc -T lint -W warning "$pagina" 2>&1 || echo "mandoc: status $?"
        LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$pagina" 2>&1 > /dev/null
    )
    if [ -n "$mensajes" ]; then
        echo "FAIL $pagina:"
        echo "$mensajes"
        fallos=$((fallos + 1))
    else
        echo "ok $pagina"
    fi
done
[ "$fallos" -eq 0 ]
