// ESLint's settings for the player page's script (player/page/player.js): a classic script that
// runs in the web engine's page, with the browser's globals. scripts/test.d/lint.sh runs it.
import js from "@eslint/js";
import globals from "globals";

export default [
    js.configs.recommended,
    {
        files: ["player/page/**/*.js"],
        languageOptions: {
            ecmaVersion: 2022,
            sourceType: "script",
            globals: { ...globals.browser },
        },
        rules: {
            "eqeqeq": "error",
            "max-len": ["error", { code: 100 }],
            "no-implicit-globals": "error",
            "no-shadow": "error",
            "no-var": "error",
            "prefer-const": "error",
            "strict": ["error", "global"],
        },
    },
];
