// The player page: plays the module of its session with Ruffle.
//
// The module's address comes from the program as JSON data (session.json) and goes to Ruffle as a
// string; it is never written into markup or code. Ruffle fetches with fetch(), which this web
// engine does not allow on the program's scheme, and which could not read a module of another
// host that sends no CORS headers; so fetch() is wrapped here: the program's own files are read
// with XMLHttpRequest, and GET requests of the module's origin are made by the program itself
// (/fetch). Anything else goes the browser's ordinary way.
"use strict";

(() => {
    const session = new URLSearchParams(location.search).get("session") ?? "";
    const browserFetch = window.fetch.bind(window);
    let moduleOrigin = null;

    function failed(url) {
        return new TypeError("Failed to fetch " + url);
    }

    function respond(body, status, type, url) {
        const response = new Response(body, { status, headers: { "Content-Type": type } });
        Object.defineProperty(response, "url", { value: url });
        return response;
    }

    // Reads `path` on the program's scheme into a Response that reports `url` as its address.
    // `failure`: the status to answer with when the program could not get it (0: a network error).
    function readFromProgram(path, url, failure) {
        return new Promise((resolve, reject) => {
            const request = new XMLHttpRequest();
            request.open("GET", path);
            request.responseType = "arraybuffer";
            const fail = () => {
                if (failure === 0) reject(failed(url));
                else resolve(respond(null, failure, "text/plain", url));
            };
            request.onload = () => {
                if (request.status !== 200) {
                    fail();
                    return;
                }
                const type = url.endsWith(".wasm")
                    ? "application/wasm"
                    : request.getResponseHeader("Content-Type") || "application/octet-stream";
                resolve(respond(request.response, 200, type, url));
            };
            request.onerror = request.onabort = request.ontimeout = fail;
            request.send();
        });
    }

    window.fetch = (input, init) => {
        const request = input instanceof Request ? input : null;
        const method = (init?.method ?? request?.method ?? "GET").toUpperCase();
        let url;
        try {
            url = new URL(request ? request.url : String(input), document.baseURI);
        } catch {
            return browserFetch(input, init);
        }
        if (method !== "GET") return browserFetch(input, init);
        if (url.protocol === location.protocol && url.host === location.host)
            return readFromProgram(url.href, url.href, 0);
        if (moduleOrigin !== null && url.origin === moduleOrigin) {
            const path = "fetch?session=" + encodeURIComponent(session) +
                "&url=" + encodeURIComponent(url.href);
            // The program's fetch failed (missing, refused, too large): for the player that is a
            // failed answer, not a network error it would blame on CORS.
            return readFromProgram(path, url.href, 502);
        }
        return browserFetch(input, init);
    };

    window.RufflePlayer = window.RufflePlayer || {};
    window.RufflePlayer.config = {
        publicPath: "ruffle/",
        polyfills: false,
        autoplay: "on",
        unmuteOverlay: "hidden",
        splashScreen: false,
        contextMenu: "off",
        menu: false,
        letterbox: "off",
        scale: "showAll",
        openUrlMode: "deny",
        allowScriptAccess: false,
        allowFullscreen: false,
        upgradeToHttps: false,
        warnOnUnsupportedContent: false,
        showSwfDownload: false,
        favorFlash: false,
    };

    function play(module) {
        const config = { url: module };
        try {
            const url = new URL(module);
            if (url.protocol === "http:" || url.protocol === "https:") moduleOrigin = url.origin;
            // Relative addresses in the module resolve against the module's own folder.
            config.base = new URL(".", url).href;
        } catch {
            // Not an address Ruffle can load either: it shows its error.
        }
        const player = window.RufflePlayer.newest().createPlayer();
        player.id = "player";
        document.body.appendChild(player);
        player.ruffle().load(config);
    }

    window.addEventListener("DOMContentLoaded", () => {
        const request = new XMLHttpRequest();
        request.open("GET", "session.json?id=" + encodeURIComponent(session));
        request.responseType = "json";
        request.onload = () => {
            const module = request.response?.module;
            if (request.status === 200 && typeof module === "string") play(module);
        };
        request.send();
    });
})();
