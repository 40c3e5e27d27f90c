// The opening every compile driver script is embedded behind. The compiled record must be the only
// thing on standard output, so whatever foreign code prints (console calls or raw writes) is sent
// to standard error before any compiler module is loaded; the script itself writes its record
// with `writeRecord`.
import { format as formatForStderr } from "node:util";

const writeRecord = process.stdout.write.bind(process.stdout);
{
  const toStderr = (...args) => {
    process.stderr.write(formatForStderr(...args) + "\n");
  };
  for (const m of ["log", "info", "debug", "warn", "error", "trace", "dir", "dirxml", "table", "group", "groupCollapsed"]) {
    console[m] = toStderr;
  }
  process.stdout.write = (chunk, encoding, callback) => process.stderr.write(chunk, encoding, callback);
}
