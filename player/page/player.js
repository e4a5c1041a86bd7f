// The player page: plays modules with Ruffle, one at a time, and stays loaded between them, so
// that Ruffle's WebAssembly is compiled once for the life of the page.
//
// The program drives it: it loads the page, which then readies Ruffle in the background; for each
// module it registers a session and calls morvanelPlayer.play(<session id>, <module address>);
// leaving the player, it calls morvanelPlayer.stop(). The page's title becomes the ready title of
// texts.json once Ruffle can start a module without compiling (the program reads it).
//
// Where the program can tell which module it will be asked for next, it calls
// morvanelPlayer.stage(<session id>, <module address>) first: the module is fetched and its Ruffle
// instance made, out of sight and not running (no frame, no sound), while the module shown, if
// any, goes on as it was. A later play() with that same session only shows the staged player and
// lets it run; a play() of another session, a new stage() or stop() drops it. A staged module that
// fails keeps its message until it is shown.
//
// The module's address comes from the program as a JSON string and goes to Ruffle as a string; it
// is never written into markup or code. Ruffle fetches with fetch(), which this web engine does not
// allow on the program's scheme, and which could not read a module of another host that sends no
// CORS headers; so fetch() is wrapped here: the program's own files are read with XMLHttpRequest,
// and GET requests of the module's origin are made by the program itself (/fetch). Anything else
// goes the browser's ordinary way, where the page's Content-Security-Policy refuses it.
//
// The origin check below only routes requests; it is no safety boundary. The program checks every
// /fetch on its own (same origin as the session's module, size and time caps, and a module that is
// no Flash file, too large to play or incomplete), whatever this page asks for.
"use strict";

(() => {
    const browserFetch = window.fetch.bind(window);

    // The view takes no input, a gamepad's neither. Ruffle asks for the gamepads at every frame,
    // and once a page has asked, the engine polls them 60 times a second for as long as the page
    // lives, whether anything plays or not.
    Object.defineProperty(Navigator.prototype, "getGamepads",
        { value: () => [], configurable: true });

    // The words the program and this page share (texts.json, which the program puts in the
    // page): the title that says the player is ready, the type of a failed /fetch's answer, whose
    // body is one of the failures, and the message for each failure.
    const kTexts = JSON.parse(document.getElementById("texts").textContent);
    const kStatusOf = { "missing": 404, "refused": 403, "too-large": 413 };

    // A module: { session, module (its address without fragment), origin, element (its Ruffle
    // player), loaded (the promise of its load), movie (the module's file on its way, until Ruffle
    // takes it), over (ended: failed or dropped), message (why it failed), paused (held by the
    // player window's pause) }.
    // The module now shown, or null; the one staged to be shown next, or null. Every callback
    // checks that its module is still one of the two.
    let current = null;
    let staged = null;

    function failed(url) {
        return new TypeError("Failed to fetch " + url);
    }

    function respond(body, status, type, url, moreHeaders = {}) {
        const headers = { "Content-Type": type, ...moreHeaders };
        const response = new Response(body, { status, headers });
        Object.defineProperty(response, "url", { value: url });
        return response;
    }

    function withoutFragment(href) {
        const url = new URL(href);
        url.hash = "";
        return url.href;
    }

    function showMessage(text) {
        const message = document.createElement("div");
        message.id = "message";
        message.textContent = text;
        document.body.appendChild(message);
    }

    // Ends `entry`'s module with a short message in place of the player; a staged module keeps
    // the message until it is shown.
    function fail(entry, reason) {
        if ((entry !== current && entry !== staged) || entry.over) return;
        end(entry);
        entry.message = kTexts.failures[reason] ?? kTexts.failures.broken;
        if (entry === current) showMessage(entry.message);
    }

    // Reads `path` on the program's scheme into a Response that reports `url` as its address.
    // `movieOf`: the module entry when this is that module's own file, whose failure ends it.
    function readFromProgram(path, url, movieOf) {
        return new Promise((resolve, reject) => {
            const request = new XMLHttpRequest();
            request.open("GET", path);
            request.responseType = "arraybuffer";
            request.onload = () => {
                const type = request.getResponseHeader("Content-Type") || "";
                if (request.status !== 200 || type === kTexts.failureType) {
                    const reason = request.status === 200
                        ? new TextDecoder().decode(request.response)
                        : "unreachable";
                    if (movieOf) fail(movieOf, reason);
                    resolve(respond(null, kStatusOf[reason] ?? 502, "text/plain", url));
                    return;
                }
                resolve(respond(request.response, 200,
                    url.endsWith(".wasm") ? "application/wasm" : type, url));
            };
            request.onerror = request.onabort = request.ontimeout = () => {
                if (movieOf) fail(movieOf, "unreachable");
                reject(failed(url));
            };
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
        if (url.protocol === location.protocol && url.host === location.host) {
            if (url.href === compiledRuffle?.url) {
                return Promise.resolve(respond(null, 200, "application/wasm", url.href,
                    { [kCompiledHeader]: "1" }));
            }
            if (url.href === kLoadedSignal) {
                ruffleLoaded?.();
                return new Promise(() => {});
            }
            if (url.pathname.endsWith(".wasm")) wasmAsked = url.href;
            return readFromProgram(url.href, url.href, null);
        }
        const entry = entryAsking(url);
        if (entry !== null) {
            const isMovie = withoutFragment(url.href) === entry.module;
            if (isMovie && entry.movie) {
                const movie = entry.movie;
                entry.movie = null;
                return movie;
            }
            return readThroughProgram(entry, url.href, isMovie);
        }
        return browserFetch(input, init);
    };

    // The module a request for `url` comes from: the one whose own file it is while that is still
    // on its way (each player asks for its file once), else the one shown or the one staged
    // whose origin it is; null for any other address, and for a module that has ended (a player
    // still being made for it gets nothing to parse).
    function entryAsking(url) {
        const address = withoutFragment(url.href);
        const ofOrigin = [current, staged].filter(
            (entry) => entry?.origin === url.origin && !entry.over);
        return ofOrigin.find((entry) => entry.movie && entry.module === address) ??
            ofOrigin[0] ?? null;
    }

    // Has the program fetch `url`, an address of `entry`'s origin, for the page.
    function readThroughProgram(entry, url, isMovie) {
        const path = "fetch?session=" + encodeURIComponent(entry.session) +
            "&url=" + encodeURIComponent(url);
        return readFromProgram(path, url, isMovie ? entry : null);
    }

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

    function markReady() {
        document.title = kTexts.readyTitle;
    }

    // Ends `entry`'s player, if any; Ruffle ends the element's instance, and its sound with it.
    function end(entry) {
        if (entry === null) return;
        entry.over = true;
        entry.element?.remove();
        entry.element = null;
    }

    // Ruffle shows a panel of its own when it cannot run a module: the module's message instead.
    function watchForPanic(element, entry) {
        const observer = new MutationObserver(() => {
            if (element.shadowRoot?.querySelector("#panic")) {
                observer.disconnect();
                fail(entry, "broken");
            }
        });
        observer.observe(element.shadowRoot, { childList: true, subtree: true });
    }

    // A staged player lies over the page at the size it will be shown at, laid out but hidden;
    // showing it only makes it visible.
    const kOutOfSight =
        "position:absolute;left:0;top:0;width:100%;height:100%;visibility:hidden";
    // How long a module replaced by a staged one stays, stopped and silent, under the new one.
    const kTakeDownAfterMs = 100;

    // Makes the module entry of `session` and starts its player: running and in sight as the
    // module shown, or held back as the module staged (see `stage`).
    function start(session, module, shown) {
        const entry = { session, module: null, origin: null, element: null, loaded: null,
                        movie: null, over: false, message: null, paused: false };
        if (shown) current = entry;
        else staged = entry;
        let url;
        try {
            url = new URL(module);
        } catch {
            fail(entry, "broken");
            return;
        }
        if (url.protocol !== "http:" && url.protocol !== "https:") {
            fail(entry, "broken");
            return;
        }
        entry.module = withoutFragment(url.href);
        entry.origin = url.origin;
        // Ruffle asks for the file only once it has made its instance: it is on its way by then.
        entry.movie = readThroughProgram(entry, module, true);
        entry.movie.catch(() => {});  // a failure shows as the module's message
        const element = window.RufflePlayer.newest().createPlayer();
        if (shown) element.id = "player";
        else element.style.cssText = kOutOfSight;
        entry.element = element;
        document.body.appendChild(element);
        watchForPanic(element, entry);
        // Relative addresses in the module resolve against the module's own folder. A staged
        // player loads the movie but runs no frame of it until it is shown.
        entry.loaded = element.ruffle().load({ url: module, base: new URL(".", url).href,
                                               autoplay: shown ? "on" : "off" });
        entry.loaded.then(markReady, () => fail(entry, "broken"));
        entry.loaded.then(() => applyControls(entry), () => {});
        element.addEventListener("loadedmetadata", () => sizeStage(element));
    }

    // Ruffle runs a module's frames by the time that passes between animation frames once it
    // plays, so a staged module set playing in a page in sight would show its first frame only a
    // frame period later. Its animation clock is moved ahead by that period instead, when it is
    // shown: the first frame runs at the next animation frame, the rest in their time. The one
    // other player that may be in the page then is stopped, and the clock stands for it.
    const animationFrame = window.requestAnimationFrame.bind(window);
    let clockAhead = 0;
    window.requestAnimationFrame = (callback) =>
        animationFrame((time) => callback(time + clockAhead));

    // Brings the staged module into sight in place of the one shown, and lets it run once its
    // player is made.
    function showStaged() {
        const entry = staged;
        staged = null;
        const previous = current;
        current = entry;
        document.getElementById("message")?.remove();
        if (entry.message !== null) {
            end(previous);
            showMessage(entry.message);
            return;
        }
        // The staged player comes into sight over the one shown, which is silenced and stopped
        // now and taken down a moment later: ending an instance takes time that the new module's
        // first frame need not wait for.
        if (previous?.element) {
            previous.over = true;
            previous.element.ruffle().volume = 0;
            previous.element.ruffle().suspend();
            previous.element.removeAttribute("id");
        }
        entry.element.style.visibility = "visible";
        entry.element.id = "player";
        entry.loaded.then(() => {
            if (entry !== current || entry.over) return;
            const player = entry.element.ruffle();
            const frameRate = player.metadata?.frameRate;
            if (frameRate > 0) clockAhead += 1000 / frameRate;
            player.resume();
        }, () => {}).finally(() => setTimeout(() => end(previous), kTakeDownAfterMs));
    }

    function stop() {
        end(staged);
        staged = null;
        end(current);
        current = null;
        document.getElementById("message")?.remove();
    }

    function play(session, module) {
        if (staged !== null && staged.session === session) {
            showStaged();
            return;
        }
        stop();
        start(session, typeof module === "string" ? module : "", true);
    }

    function stage(session, module) {
        end(staged);
        staged = null;
        start(session, typeof module === "string" ? module : "", false);
    }

    // A movie of one empty frame: loading it fetches Ruffle, compiles what starts a module, makes
    // its first instance and starts the engine's audio process, the slow parts of a module's
    // start. (The engine compiles Ruffle as it is first called, and for no more speed later: see
    // kScriptEngineFlags in player.h. So one instance does.)
    const kEmptyMovie = new Uint8Array([
        0x46, 0x57, 0x53, 0x0a, 17, 0, 0, 0,  // "FWS", version 10, 17 bytes in all
        0x00,                                 // a stage of no size
        0x00, 0x18, 0x01, 0x00,               // 24 frames a second, one frame
        0x40, 0x00,                           // ShowFrame
        0x00, 0x00,                           // End
    ]);

    // Ruffle tries the GPU's renderers before its canvas one, for every module; where WebGL is
    // not to be had (software rendering), each try costs a good part of a module's start.
    function chooseRenderer() {
        const canvas = document.createElement("canvas");
        if (!canvas.getContext("webgl2") && !canvas.getContext("webgl"))
            window.RufflePlayer.config.preferredRenderer = "canvas";
    }

    // Ruffle's WebAssembly, compiled by the warm-up: { url, module }, or null before it. Ruffle
    // compiles each function as it is first called, into the module, which every instance of it
    // shares; so an instance of this module starts a module without compiling.
    let compiledRuffle = null;
    // The address of the WebAssembly file last asked for, which Ruffle instantiates next.
    let wasmAsked = null;
    // Marks the answer that stands in for the compiled file (Ruffle passes the headers on).
    const kCompiledHeader = "X-Compiled";

    // Ruffle fetches its WebAssembly and instantiates it with WebAssembly.instantiateStreaming.
    // Once the warm-up has compiled it, the fetch above answers with no body and this instantiates
    // the compiled module instead; anything else goes the engine's own way.
    const instantiateStreaming = WebAssembly.instantiateStreaming.bind(WebAssembly);
    WebAssembly.instantiateStreaming = async (source, imports) => {
        const response = await source;
        if (compiledRuffle !== null && response?.headers?.get(kCompiledHeader) === "1") {
            const instance = await WebAssembly.instantiate(compiledRuffle.module, imports);
            return { module: compiledRuffle.module, instance };
        }
        const result = await instantiateStreaming(response, imports);
        if (compiledRuffle === null && wasmAsked !== null)
            compiledRuffle = { url: wasmAsked, module: result.module };
        return result;
    };

    const kWarmUpQuery = "?warm-up";

    // The warm-up runs in a frame of this page: Ruffle's first instance takes much memory (10 MB
    // of it WebAssembly memory, which is never given back), and the frame's goes with the frame.
    // What stays is the compiled module, which the frame sends here before it goes; Ruffle then
    // loads in this page from it, and makes no instance until a module asks for one.
    function warmUp() {
        chooseRenderer();
        const frame = document.createElement("iframe");
        frame.style.cssText = "position:absolute;left:0;top:0;width:1px;height:1px;border:0;" +
            "visibility:hidden";
        frame.src = "player.html" + kWarmUpQuery;
        window.addEventListener("message", function warmedUp(event) {
            if (event.source !== frame.contentWindow || event.origin !== location.origin) return;
            window.removeEventListener("message", warmedUp);
            frame.remove();
            if (!(event.data?.module instanceof WebAssembly.Module)) return;
            // A module asked for before now has had Ruffle compiled here already.
            compiledRuffle ??= event.data;
            loadRuffle();
        });
        document.body.appendChild(frame);
    }

    // Ruffle is given this address as a font to fetch: it asks for its fonts once it has loaded,
    // before it makes the instance that needs them. The page never answers, so no instance is made.
    const kLoadedSignal = new URL("ruffle-loaded", location.href).href;
    let ruffleLoaded = null;

    // Has Ruffle load in this page, and then marks the player ready.
    function loadRuffle() {
        const element = window.RufflePlayer.newest().createPlayer();
        element.style.cssText = kOutOfSight;  // it never gets an instance to lay out
        ruffleLoaded = () => {
            ruffleLoaded = null;
            element.remove();
            markReady();
        };
        document.body.appendChild(element);
        element.ruffle().load({ data: kEmptyMovie, autoplay: "off", fontSources: [kLoadedSignal] })
            .catch(() => {});
    }

    // In the warm-up frame: makes a Ruffle instance of an empty movie, which compiles what starts
    // a module, and sends the compiled module to the page.
    function warmUpInFrame() {
        chooseRenderer();
        const element = window.RufflePlayer.newest().createPlayer();
        element.style.cssText = "position:absolute;left:0;top:0;width:1px;height:1px";
        document.body.appendChild(element);
        element.ruffle().load({ data: kEmptyMovie, autoplay: "off" })
            .then(() => compiledRuffle, () => null)
            .then((compiled) => window.parent.postMessage(compiled, location.origin))
            .finally(() => element.remove());
    }

    // The controls of a player window: the page keeps the volume and the size for every module
    // it plays; a module starts playing, and a pause holds for the module shown only.
    const controls = { volume: 1, actualSize: false };

    // Gives `entry`'s player, once made, the page's controls and its own pause.
    function applyControls(entry) {
        if (entry.over || entry.element === null) return;
        const player = entry.element.ruffle();
        if (controls.volume !== 1) player.volume = controls.volume;
        if (entry.paused) player.suspend();
    }

    // The stage's own size, which the player takes at actual size (see player.html).
    function sizeStage(element) {
        const { width, height } = element.ruffle().metadata ?? {};
        if (!(width > 0 && height > 0)) return;
        element.style.setProperty("--stage-width", width + "px");
        element.style.setProperty("--stage-height", height + "px");
    }

    function setPaused(paused) {
        const entry = current;
        if (entry === null || entry.over) return;
        entry.paused = paused === true;
        entry.loaded?.then(() => {
            if (entry.over || entry.element === null) return;
            const player = entry.element.ruffle();
            if (entry.paused) player.suspend();
            else player.resume();
        }, () => {});
    }

    // `volume`: 0 (silent) to 1 (the module's own).
    function setVolume(volume) {
        if (typeof volume !== "number" || !(volume >= 0 && volume <= 1)) return;
        controls.volume = volume;
        if (current?.element && !current.over) current.element.ruffle().volume = volume;
    }

    // Actual size: the stage at its own size, in the middle, scrolled where the page is smaller;
    // else it fills the page, in its own proportions.
    function setActualSize(actualSize) {
        controls.actualSize = actualSize === true;
        document.body.classList.toggle("actual-size", controls.actualSize);
    }

    window.morvanelPlayer = { play, stage, stop, setPaused, setVolume, setActualSize };

    const inWarmUpFrame = location.search === kWarmUpQuery && window.parent !== window;
    window.addEventListener("DOMContentLoaded", inWarmUpFrame ? warmUpInFrame : warmUp);
})();
