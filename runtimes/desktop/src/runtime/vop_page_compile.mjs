// Compiles one page-language page and prints the compiler's result as JSON on standard output.
// Arguments: compiler module, page file, auth-capability flag. Runs behind the driver prelude,
// which provides `writeRecord`.
import fs from "node:fs";
import { pathToFileURL } from "node:url";

const [, compilerPath, pageFile, authFlag] = process.argv;
const compiler = await import(pathToFileURL(compilerPath).href);
const source = fs.readFileSync(pageFile, "utf8");

let result;
try {
  result = compiler.compileVopPageDslWithMetadata(source, { allowAuthCapabilities: authFlag === "1" });
} catch (e) {
  // The compiler is given no source path, so its positions are put under the page file's name.
  const message = String(e?.message ?? e);
  const named = message.startsWith("<source>:") ? `${pageFile}${message.slice("<source>".length)}` : `${pageFile}: ${message}`;
  const error = new Error(named);
  error.name = e?.name ?? "Error";
  throw error;
}
writeRecord(JSON.stringify(result));
