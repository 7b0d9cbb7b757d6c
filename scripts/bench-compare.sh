#!/usr/bin/env bash
# Memory and time of the comparison of two store files: varunda-cli --compare on two files of
# STORES stores (default 20,000) in the program's own frame (CP932, CR LF, FamilyMart layout),
# the second with 1 % of the stores gone, 1 % new and 2 % renumbered, and on one file against
# itself (nothing changed). Each is run REPEAT times under /usr/bin/time -v; printed: the
# median wall time and peak RSS, beside the peak RSS of `varunda-cli --version`, the program
# doing nothing.
#
# Usage: scripts/bench-compare.sh [build-dir]   (default build-bench; build it with
#        cmake --preset bench && cmake --build --preset bench --target varunda-cli)
# Environment: STORES (default 20000), REPEAT (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
CLI=$BUILD/varunda-cli
STORES=${STORES:-20000}
REPEAT=${REPEAT:-3}
for tool in "$CLI" /usr/bin/time iconv awk; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh; build $BUILD)" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/varunda-bench-compare.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# The store file "$1" (old or new) in CP932: one store per line, spread over the 47 prefectures.
make_file() {
  awk -v stores="$STORES" -v variant="$1" 'BEGIN {
    split("北海道 青森県 岩手県 宮城県 秋田県 山形県 福島県 茨城県 栃木県 群馬県 埼玉県 千葉県 東京都 " \
          "神奈川県 新潟県 富山県 石川県 福井県 山梨県 長野県 岐阜県 静岡県 愛知県 三重県 滋賀県 京都府 " \
          "大阪府 兵庫県 奈良県 和歌山県 鳥取県 島根県 岡山県 広島県 山口県 徳島県 香川県 愛媛県 高知県 " \
          "福岡県 佐賀県 長崎県 熊本県 大分県 宮崎県 鹿児島県 沖縄県", pref, " ")
    printf "\"店舗コード\",\"店舗名\",\"郵便番号\",\"住所\",\"電話番号\",\"取り扱い商品・サービス\",\"営業時間\"," \
           "\"備考\",\"緯度（世界測地系）\",\"経度（世界測地系）\",\"ページURL\"\r\n"
    total = variant == "new" ? stores + int(stores / 100) : stores
    for (i = 0; i < total; i++) {
      if (variant == "new" && i < stores && i % 100 == 7) continue
      phone = sprintf("03-%04d-%04d", i % 10000, (i * 7) % 10000)
      if (variant == "new" && i % 50 == 3) phone = "050" substr(phone, 3)
      printf "\"%08d\",\"ファミリーマート本町%d号店\",\"〒100-%04d\",\"%s千代田区本町%d丁目%d番%d号\",\"%s\"," \
             "\"イートイン 、トイレ 、駐車場 、たばこ、現金 、FamiPay 、交通系電子マネー \",\"0:00 24:00\",\"\"," \
             "\"35.%06d\",\"139.%06d\",\"https://example.invalid/famima/detailMap?bid=%08d\",\r\n",
             i, i, i % 10000, pref[i % 47 + 1], i % 5 + 1, i % 30 + 1, i % 20 + 1, phone,
             (i * 37) % 1000000, (i * 53) % 1000000, i
    }
  }' | iconv -f UTF-8 -t CP932 >"$WORK/$1.csv"
}
make_file old
make_file new

# "<seconds> <max RSS KiB>" of one run of the command.
measure() {
  /usr/bin/time -v -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt" || {
    cat "$WORK/err.txt" >&2
    exit 1
  }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { rss = $2 }
              END { printf "%.3f %d\n", s, rss }' "$WORK/time.txt"
}

# The median of REPEAT runs: "<seconds> <max RSS KiB>".
median() {
  for _ in $(seq "$REPEAT"); do measure "$@"; done | sort -n -k2 | awk '{ r[NR] = $0 } END { print r[int((NR + 1) / 2)] }'
}

report() {  # label, "<seconds> <rss>"
  set -- "$1" $2
  printf '%-44s %8.3f s %8d KiB\n' "$1" "$2" "$3"
}

echo "stores: $STORES; files: $(du -k "$WORK/old.csv" | cut -f1) KiB and $(du -k "$WORK/new.csv" | cut -f1) KiB"
report "varunda-cli --version (baseline)" "$(median "$CLI" --version)"
report "--compare, nothing changed" "$(median "$CLI" --compare "$WORK/old.csv" "$WORK/old.csv" --output "$WORK/same.csv")"
report "--compare, 1 % gone, 1 % new, 2 % changed" "$(median "$CLI" --compare "$WORK/old.csv" "$WORK/new.csv" --output "$WORK/changes.csv")"
"$CLI" --compare "$WORK/old.csv" "$WORK/new.csv" --output "$WORK/changes.csv" 2>&1
