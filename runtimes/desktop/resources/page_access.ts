// Page access: the cards shown in place of a page the session may not see. The desktop program
// embeds this file and reads `PAGE_SIGN_IN_ROOT_ID`, `DEFAULT_TINKET_LOGO_PATH` and the
// `SIGN_IN_TEXT` table by their line shape (one declaration per line, one table entry per line),
// so keep that shape when editing.

export const PAGE_SIGN_IN_ROOT_ID = "page-access-sign-in";
export const PAGE_FORBIDDEN_ROOT_ID = "page-access-forbidden";
export const DEFAULT_TINKET_LOGO_PATH = "/.well-known/service/tinket/logo";

export type AccessCardText = { title: string; body: string; action: string };

export const SIGN_IN_TEXT: Record<string, AccessCardText> = {
  en: {
    title: "Sign in required",
    body: "Sign in to view this page.",
    action: "Sign in",
  },
  zh: {
    title: "需要登录",
    body: "登录后查看此页面。",
    action: "登录",
  },
};

export const FORBIDDEN_TEXT: Record<string, AccessCardText> = {
  en: {
    title: "No access",
    body: "Your account cannot view this page.",
    action: "Back",
  },
  zh: {
    title: "无权访问",
    body: "当前账户无法查看此页面。",
    action: "返回",
  },
};

export function accessCardText(table: Record<string, AccessCardText>, locale: string): AccessCardText {
  return table[locale.split("-")[0]] ?? table.en;
}
