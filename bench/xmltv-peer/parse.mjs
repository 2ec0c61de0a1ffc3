// SPDX-License-Identifier: GPL-3.0-or-later
// Reads an XMLTV file into objects with @iptv/xmltv, as bench_guide runs it.
import { parseXmltv } from '@iptv/xmltv';
import { readFileSync } from 'node:fs';

const text = readFileSync(process.argv[2], 'utf8');
const guide = parseXmltv(text);
console.log(`${guide.channels.length} channels, ${guide.programmes.length} programmes`);
