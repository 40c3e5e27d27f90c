// Session header: the account endpoints and the texts of the header's user menu. The desktop
// program embeds this file and reads the two string constants and the text table below by their
// line shape (one declaration per line, one table entry per line), so keep that shape when
// editing.

export const SESSION_USER_CENTER = "/.well-known/service/user";
export const SESSION_ADMIN_CONSOLE = "/.well-known/service/admin";

export type SessionMenuKey =
  | "login"
  | "my"
  | "userCenter"
  | "signOut"
  | "adminConsole"
  | "language"
  | "appearance"
  | "light"
  | "dark";

export const SESSION_USER_MENU_I18N: Record<string, Record<string, string>> = {
  en: {
    login: "Login",
    my: "My",
    userCenter: "My account",
    signOut: "Sign Out",
    adminConsole: "Site admin",
    language: "Language",
    appearance: "Appearance",
    light: "Light",
    dark: "Dark",
  },
  zh: {
    login: "登录",
    my: "我的",
    userCenter: "我的账户",
    signOut: "退出登录",
    adminConsole: "站点管理",
    language: "语言",
    appearance: "外观",
    light: "浅色",
    dark: "深色",
  },
  ja: {
    login: "ログイン",
    my: "マイ",
    userCenter: "マイアカウント",
    signOut: "サインアウト",
    adminConsole: "サイト管理",
    language: "言語",
    appearance: "外観",
    light: "ライト",
    dark: "ダーク",
  },
};

export function sessionMenuText(locale: string, key: SessionMenuKey): string {
  const table = SESSION_USER_MENU_I18N[locale.slice(0, 2)] ?? SESSION_USER_MENU_I18N.en;
  return table[key] ?? SESSION_USER_MENU_I18N.en[key] ?? key;
}
