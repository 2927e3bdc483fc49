#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tarvik and Hostpeek each keep their own single-instance guard (the two
# programs share no code), equal on purpose: this fails when they drift.
set -euo pipefail
top=$1
norm() { sed -e 's/namespace hostpeek/namespace tarvik/; s|#include "single_instance.h"|#include "shell/single_instance.h"|' "$1"; }
diff <(norm "$top/tools/hostpeek/single_instance.cpp") "$top/src/shell/single_instance.cpp"
# The headers from the namespace on: the comments above it say which is which.
diff <(norm "$top/tools/hostpeek/single_instance.h" | sed -n '/^namespace/,$p') \
     <(sed -n '/^namespace/,$p' "$top/src/shell/single_instance.h")
echo "the two guards are equal"
