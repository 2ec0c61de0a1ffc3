// SPDX-License-Identifier: GPL-3.0-or-later
// Reads an XMLTV file into objects with @iptv/xmltv, as bench_guide runs it:
//     node parse.mjs PEER_FOLDER GUIDE
// PEER_FOLDER is where "npm install --prefix PEER_FOLDER @iptv/xmltv" put
// the parser, outside the source tree; its ES module build is the one read.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [peer, file] = process.argv.slice(2);
const folder = join(peer, 'node_modules', '@iptv', 'xmltv');
const manifest = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
const { parseXmltv } = await import(pathToFileURL(join(folder, manifest.exports['.'].import.default)).href);

const text = readFileSync(file, 'utf8');
const guide = parseXmltv(text);
console.log(`${guide.channels.length} channels, ${guide.programmes.length} programmes`);
