// Prints the canonical rows of a table as the npm package dbffile reads it
// (the same text as canon.py).
const { DBFFile } = require('dbffile');

function esc(s) {
  return s.replace(/\\/g, '\\\\').replace(/\n/g, '\\n').replace(/\r/g, '\\r').replace(/\|/g, '\\p');
}

function value(f, v) {
  switch (f.type) {
    case 'N':
    case 'F': {
      const s = (v === null ? 0 : v).toFixed(f.decimalPlaces || 0);
      return /^-0(\.0*)?$/.test(s) ? s.substring(1) : s;
    }
    case 'D':
      if (v === null) return '';
      return String(v.getUTCFullYear()).padStart(4, '0') + String(v.getUTCMonth() + 1).padStart(2, '0') +
          String(v.getUTCDate()).padStart(2, '0');
    case 'L':
      return v === true ? 'T' : 'F';
    default:
      return esc(v === null ? '' : v);
  }
}

(async () => {
  const dbf = await DBFFile.open(process.argv[2], { encoding: 'win1252' });
  const rows = await dbf.readRecords();
  let out = '';
  for (const r of rows) out += dbf.fields.map((f) => value(f, r[f.name])).join('|') + '\n';
  process.stdout.write(out);
})().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
