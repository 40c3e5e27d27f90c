// The built module: compiler, includes and icons in one file for runtimes without TypeScript.
export {
  compileVopDsl,
  compileVopPageDslWithMetadata,
  compileVopWrapperDslWithMetadata,
  normalizeWebLayoutDslSource,
} from "./vop-dsl.ts";
export { loadVopIncludes, listIncludeSpecifiers, resolvePackageRelativeInclude } from "./vop-includes.ts";
export { buildIconSvg } from "./icons.ts";
