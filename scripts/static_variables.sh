#!/bin/sh
# Run from the source root after a release build (build/release).
# Mutable variables with static storage in each floor's archive: objects in .data/.bss (not the
# read-only-after-relocation .data.rel.ro), guard variables and type info left out. Names that
# start _ZZ are function-local statics; the rest are at namespace scope.
for lib in app replay match game net render dxctrl assets base platform; do
  objdump -t "build/release/libsorumedo_$lib.a" |
    awk -v lib="$lib" '$0 ~ / O / && $0 ~ /[ \t]\.(bss|data|tbss|tdata)[ \t.]/ && $0 !~ /\.data\.rel\.ro/ {
      name=$NF; if (name ~ /^(_ZGV|_ZTI|_ZTS|_ZTV|DW\.ref|\.)/) next;
      kind = name ~ /^_ZZ/ ? "local" : "namespace"; print lib, kind, name }'
done | sort -u
