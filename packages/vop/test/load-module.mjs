// The tests run against the built module unless KEL_VOP_MODULE names another build of it.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const modulePath = process.env.KEL_VOP_MODULE || path.join(here, "..", "dist", "index.mjs");

export const vop = await import(pathToFileURL(modulePath).href);
