#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts a local channel archive for trying the program without the internet:
# the real catalogue of data/catalogue.txt with its details (guide ids, logo
# addresses, languages, the headers streams need) plus a few local test
# channels whose streams and logos (made here with ffmpeg) the archive
# serves itself.
#
#     bash scripts/demo-server.sh [FOLDER] [PORT]
#
# FOLDER keeps the archive database and the clips (default build/demo-archive);
# PORT is the port on 127.0.0.1 (default 8080). The archive stays up until
# Ctrl+C. Point the program at it from another terminal:
#
#     TELVORAN_ARCHIVE_HOST=127.0.0.1:8080 TELVORAN_MAKER_SITE=http://127.0.0.1:8080 bash scripts/run.sh
#
# A second program beside the first wants a data folder of its own:
#
#     TELVORAN_DEMO_DATA=build/demo-data-2 TELVORAN_ARCHIVE_HOST=127.0.0.1:8080 \
#         TELVORAN_MAKER_SITE=http://127.0.0.1:8080 bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
folder="${1:-build/demo-archive}"
port="${2:-8080}"

bash scripts/deps.sh --demo
[ -x build/bin/telvoran-archive ] && [ -x build/bin/telvoran-sign ] || bash scripts/build.sh
archive=build/bin/telvoran-archive
mkdir -p "$folder/streams"

# name, ffmpeg video source, tone frequency
clips=(
    "testpattern|testsrc2=size=640x360:rate=25|440"
    "colourbars|smptehdbars=size=640x360:rate=25|1000"
    "life|life=size=640x360:rate=25:mold=10:ratio=0.1:death_color=#000033:life_color=#33ccff|220"
)
for clip in "${clips[@]}"; do
    IFS='|' read -r name source tone <<<"$clip"
    file="$folder/streams/$name.ts"
    if [ ! -s "$file" ]; then
        echo "Making the test clip $file"
        ffmpeg -hide_banner -loglevel error -y \
            -f lavfi -i "$source,trim=duration=60" \
            -f lavfi -i "sine=frequency=$tone:sample_rate=48000:duration=60" \
            -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 800k -g 50 \
            -c:a aac -b:a 96k -shortest -f mpegts "$file.part"
        mv "$file.part" "$file"
    fi
    # The clip's first picture is the channel's logo.
    logo="$folder/streams/$name.png"
    if [ ! -s "$logo" ]; then
        ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$source" -frames:v 1 -vf scale=160:90 \
            -f image2 -c:v png "$logo.part"
        mv "$logo.part" "$logo"
    fi
done

database="$folder/archive.db"
if [ ! -f "$database" ]; then
    "$archive" import --db "$database" data/catalogue.txt
    "$archive" announce --db "$database" --message "Demo archive on this computer"
fi
# The local channels carry fixed ids, so that importing them again on every
# start replaces them and their addresses follow the port.
base="http://127.0.0.1:$port/streams"
local_channels="$folder/local-channels.txt"
cat >"$local_channels" <<EOF
900001|Test Pattern|$base/testpattern.ts|800|mp||(Local test channels)|General|Served by the demo archive|0|0|0|0|0|0|0
900002|Colour Bars|$base/colourbars.ts|800|mp||(Local test channels)|General|Served by the demo archive|0|0|0|0|0|0|0
900003|Game of Life|$base/life.ts|800|mp||(Local test channels)|Educational|Served by the demo archive|0|0|0|0|0|0|0
900004|Dead Channel|$base/gone.ts|800|mp||(Local test channels)|General|A stream the archive no longer has|0|0|0|0|0|0|0
EOF
"$archive" import --db "$database" "$local_channels"
# Details of both, on every start: the logos of the local channels follow the
# port as their streams do.
local_details="$folder/local-details.tsv"
printf 'id\ttvg_id\tlogo\tlanguages\tquality\n' >"$local_details"
printf '900001\tTestPattern.local@SD\t%s/testpattern.png\teng\t360p\n' "$base" >>"$local_details"
printf '900002\tColourBars.local@SD\t%s/colourbars.png\teng\t360p\n' "$base" >>"$local_details"
printf '900003\tGameOfLife.local@SD\t%s/life.png\teng\t360p\n' "$base" >>"$local_details"
"$archive" import --db "$database" --details data/catalogue-details.tsv
"$archive" import --db "$database" --details "$local_details"

# A programme guide for today and the next days: made-up schedules for the
# catalogue's real channels, and for the local ones, made once a day.
today=$(date -u +%Y%m%d)
guide="$folder/guide-$today.xml.gz"
if [ ! -s "$guide" ]; then
    rm -f "$folder"/guide-*.xml.gz
    echo "Making the programme guide $guide"
    python3 data/make_guide.py --days 3 --hours-back 12 --start "$today" --gzip "$guide.part"
    mv "$guide.part" "$guide"
fi
local_guide="$folder/local-guide.xml"
python3 - "$local_guide" "$today" <<'PYTHON'
import datetime as dt, sys
start = dt.datetime.strptime(sys.argv[2], "%Y%m%d").replace(tzinfo=dt.timezone.utc) - dt.timedelta(hours=12)
shows = {"TestPattern.local@SD": ["Test Card", "Tone and Bars"], "ColourBars.local@SD": ["Colour Hour", "Calibration"],
         "GameOfLife.local@SD": ["Life, Generation by Generation", "Gliders and Guns"]}
fmt = "%Y%m%d%H%M%S +0000"
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n")
    for channel in shows:
        f.write('<channel id="%s"><display-name>%s</display-name></channel>\n' % (channel, channel.split(".")[0]))
    for channel, titles in shows.items():
        for half_hour in range(0, 2 * 24 * 4):
            t = start + dt.timedelta(minutes=30 * half_hour)
            f.write('<programme start="%s" stop="%s" channel="%s"><title>%s</title>'
                    '<desc>Part %d of the demo schedule.</desc></programme>\n'
                    % (t.strftime(fmt), (t + dt.timedelta(minutes=30)).strftime(fmt), channel,
                       titles[half_hour % 2], half_hour + 1))
    f.write("</tv>\n")
PYTHON
"$archive" import-guide --db "$database" "$guide" "$local_guide"

# The maker's site of the demo announces this very program file, under the
# version it reports itself, as the newest version, so that "Check for
# updates" finds that nothing newer is out instead of finding no site. The
# signature beside it is made with a throwaway key of the demo folder. The
# announcement is renewed on every start, since each build changes the
# program file.
program=build/bin/telvoran
if [ -x "$program" ]; then
    key="$folder/demo-update.key"
    [ -f "$key" ] || build/bin/telvoran-sign keygen "$key" >/dev/null
    build/bin/telvoran-sign sign "$key" "$program" "$folder/telvoran.sig"
    version=$("$program" --version | sed -n 's/^telvoran //p')
    build/bin/telvoran-sign release "$key" "$version" "$program" "$folder/version.sig"
    "$archive" announce --db "$database" "$version" "$program" "$folder/telvoran.sig" "$folder/version.sig"
fi

# Every program on this computer reports from the same address, which counts
# once per channel and hour: a single report gives a verdict here, and the
# health is worked out anew for every request.
exec "$archive" serve --db "$database" --listen "127.0.0.1:$port" --streams "$folder/streams" \
    --health-minimum 1 --health-refresh 0
