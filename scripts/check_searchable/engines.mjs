// Reads searchable PDFs in the PDF engines viewers use and measures how well their text comes back:
//   node engines.mjs CASES.json [RESULT.json]
// CASES.json: [{"pdf": "...pdf", "json": "...json"}, ...]: for each searchable PDF, the job's
// combined JSON file, whose recognised pages ("source" "ocr") hold the text the layer must give back;
// or {"pdf": ..., "texts": {"1": "...", ...}}: the text of each 1-based page, given directly.
// Engines: pdf.js (Firefox; its viewer's own find controller, run headless, for the searches),
// MuPDF, PDFium (Chrome) and Poppler (pdftotext, the same library as the program's).
// Figures per engine, over every line of every page:
//   lines exact     the line comes back as it is, spaces and U+200C included (runs of spaces as one)
//   lines letters   the same with spaces and U+200C left out of both: letters and word order right
//   no Latin/digit  "lines letters" over the lines with no Latin letter or digit only
//   ZWNJ words      words holding U+200C found, U+200C included, in the page's text
//   searches        searched words (every distinct word of 2 letters or more, up to 40 per file)
//                   for which the engine's search finds every occurrence on every page
// The modules come from TORANIK_NPM_DIR (scripts/check_searchable.sh installs them outside the repository).
import fs from "node:fs";
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";

const require = createRequire(process.env.TORANIK_NPM_DIR ? process.env.TORANIK_NPM_DIR + "/" : import.meta.url);
const resolve = (name) => "file://" + require.resolve(name);

const ZWNJ = "\u200C";
const casesFile = process.argv[2];
const resultFile = process.argv[3];
const cases = JSON.parse(fs.readFileSync(casesFile, "utf8"));

const readText = (path) => fs.readFileSync(path, "utf8").replace(/^\uFEFF/, "");
const squeeze = (s) => s.replace(/[\u202A-\u202E\u200E\u200F]/g, "").replace(/[ \t\u00A0]+/g, " ").trim();
const letters = (s) => s.replace(/[\s\u200C\u202A-\u202E\u200E\u200F]/g, "");
const hasLatinOrDigit = (s) => /[A-Za-z0-9\u0660-\u0669\u06F0-\u06F9]/.test(s);
const count = (hay, needle) => {
  let n = 0;
  for (let i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + needle.length)) ++n;
  return n;
};

// ---- engines: each gives, per PDF, the lines of every page and a search function ----
async function pdfjsEngine() {
  const pdfjs = await import(resolve("pdfjs-dist/legacy/build/pdf.mjs"));
  // The viewer module wants a few browser globals; the find controller itself needs none of them.
  globalThis.pdfjsLib = pdfjs;
  globalThis.window = globalThis;
  globalThis.requestAnimationFrame ??= (f) => setTimeout(f, 0);
  globalThis.document ??= {
    documentElement: { style: { setProperty() {} } },
    createElement: () => ({ style: {}, getContext: () => null, setAttribute() {}, append() {}, classList: { add() {}, remove() {} } }),
    addEventListener() {},
  };
  const { EventBus, PDFFindController, PDFLinkService } = await import(resolve("pdfjs-dist/legacy/web/pdf_viewer.mjs"));
  return {
    name: "pdf.js",
    async open(path) {
      const doc = await pdfjs.getDocument({ data: new Uint8Array(fs.readFileSync(path)), verbosity: 0 }).promise;
      const linkService = new PDFLinkService({ eventBus: new EventBus() });
      linkService.setDocument(doc);
      linkService.setViewer({ pagesCount: doc.numPages, currentPageNumber: 1, pagesRotation: 0, isInPresentationMode: false, scrollPageIntoView() {} });
      return {
        pages: doc.numPages,
        async lines(n) {
          const content = await (await doc.getPage(n)).getTextContent();
          let s = "";
          for (const item of content.items) s += item.str + (item.hasEOL ? "\n" : "");
          return s.split("\n");
        },
        // The viewer's search: a find controller of its own per query, run to the end of the file.
        async search(query) {
          const eventBus = new EventBus();
          const finder = new PDFFindController({ linkService, eventBus, updateMatchesCountOnProgress: true });
          finder.setDocument(doc);
          eventBus.dispatch("find", { source: null, type: "", query, caseSensitive: false, entireWord: false,
                                      highlightAll: true, findPrevious: false, matchDiacritics: true });
          for (;;) {
            await new Promise((r) => setTimeout(r, 5));
            const matches = finder.pageMatches;
            if (matches.length === doc.numPages && matches.every(Array.isArray) && finder._pendingFindMatches.size === 0)
              return matches.map((m) => m.length);
          }
        },
      };
    },
  };
}

async function mupdfEngine() {
  const mupdf = await import(resolve("mupdf"));
  return {
    name: "MuPDF",
    async open(path) {
      const doc = mupdf.Document.openDocument(fs.readFileSync(path), "application/pdf");
      const n = doc.countPages();
      return {
        pages: n,
        async lines(k) { return doc.loadPage(k - 1).toStructuredText("preserve-whitespace").asText().split("\n"); },
        async search(query) {
          const out = [];
          for (let k = 0; k < n; ++k) out.push(doc.loadPage(k).search(query).length);
          return out;
        },
      };
    },
  };
}

async function pdfiumEngine() {
  const { init } = await import(resolve("@embedpdf/pdfium"));
  const m = await init();
  m.PDFiumExt_Init();
  const heap = m.pdfium;
  const utf16 = (s) => {
    const p = heap.wasmExports.malloc((s.length + 1) * 2);
    heap.stringToUTF16(s, p, (s.length + 1) * 2);
    return p;
  };
  return {
    name: "PDFium",
    async open(path) {
      const bytes = fs.readFileSync(path);
      const data = heap.wasmExports.malloc(bytes.length);
      heap.HEAPU8.set(bytes, data);
      const doc = m.FPDF_LoadMemDocument(data, bytes.length, "");
      const n = m.FPDF_GetPageCount(doc);
      const withText = (k, fn) => {
        const page = m.FPDF_LoadPage(doc, k);
        const text = m.FPDFText_LoadPage(page);
        try { return fn(text); } finally { m.FPDFText_ClosePage(text); m.FPDF_ClosePage(page); }
      };
      return {
        pages: n,
        async lines(k) {
          return withText(k - 1, (text) => {
            const chars = m.FPDFText_CountChars(text);
            const buf = heap.wasmExports.malloc((chars + 1) * 2);
            m.FPDFText_GetText(text, 0, chars, buf);
            const s = heap.UTF16ToString(buf);
            heap.wasmExports.free(buf);
            return s.split(/\r?\n/);
          });
        },
        async search(query) {
          const q = utf16(query);
          const out = [];
          for (let k = 0; k < n; ++k) {
            out.push(withText(k, (text) => {
              const find = m.FPDFText_FindStart(text, q, 0, 0);
              let hits = 0;
              while (m.FPDFText_FindNext(find)) ++hits;
              m.FPDFText_FindClose(find);
              return hits;
            }));
          }
          heap.wasmExports.free(q);
          return out;
        },
      };
    },
  };
}

// Poppler as pdftotext reads a page (the program itself links the same library); its search is a
// plain substring count of that text, which is what its viewers' Find matches.
async function popplerEngine() {
  return {
    name: "Poppler",
    async open(path) {
      const info = execFileSync("pdfinfo", [path]).toString();
      const n = Number(/Pages:\s+(\d+)/.exec(info)[1]);
      const pageText = new Map();
      const text = (k) => {
        if (!pageText.has(k))
          pageText.set(k, execFileSync("pdftotext", ["-q", "-f", String(k), "-l", String(k), "-enc", "UTF-8", path, "-"]).toString()
            .replace(/[\u202A-\u202E\f]/g, ""));
        return pageText.get(k);
      };
      return {
        pages: n,
        async lines(k) { return text(k).split("\n"); },
        async search(query) {
          const out = [];
          for (let k = 1; k <= n; ++k) out.push(count(text(k), query));
          return out;
        },
      };
    },
  };
}

// ---- measuring ----
function queriesOf(texts) {
  const freq = new Map();
  for (const t of texts)
    for (const w of t.split(/\s+/)) {
      const word = w.replace(/^[.,،؛:!?«»()"'\-]+|[.,،؛:!?«»()"'\-]+$/g, "");
      if ([...word].filter((c) => c !== ZWNJ).length >= 2) freq.set(word, (freq.get(word) || 0) + 1);
    }
  return [...freq.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).slice(0, 40).map((e) => e[0]);
}

async function measure(engine) {
  const f = { lines: 0, exact: 0, letters: 0, plain: 0, plainLetters: 0, zwnj: 0, zwnjKept: 0, searches: 0, found: 0, failures: [] };
  for (const c of cases) {
    const doc = await engine.open(c.pdf);
    const expected = {};
    if (c.json) {
      for (const p of JSON.parse(readText(c.json)).pages) if (p.source === "ocr") expected[String(p.page)] = p.text;
    } else {
      Object.assign(expected, c.texts);
    }
    for (const [page, text] of Object.entries(expected)) {
      const got = (await doc.lines(Number(page))).map(squeeze).filter((l) => l.length > 0);
      const gotExact = new Map(), gotLetters = new Map();
      for (const l of got) {
        gotExact.set(l, (gotExact.get(l) || 0) + 1);
        gotLetters.set(letters(l), (gotLetters.get(letters(l)) || 0) + 1);
      }
      const take = (map, key) => { const n = map.get(key) || 0; if (n > 0) map.set(key, n - 1); return n > 0; };
      for (const line of text.split("\n").map(squeeze).filter((l) => l.length > 0)) {
        ++f.lines;
        const exact = take(gotExact, line);
        const right = take(gotLetters, letters(line));
        f.exact += exact ? 1 : 0;
        f.letters += right ? 1 : 0;
        if (!hasLatinOrDigit(line)) { ++f.plain; f.plainLetters += right ? 1 : 0; }
        if (!exact && f.failures.length < 8) f.failures.push(`${c.pdf.split("/").pop()} p${page}: «${line}»`);
      }
      const joined = got.join("\n");
      for (const w of text.split(/\s+/).filter((w) => w.includes(ZWNJ))) {
        ++f.zwnj;
        f.zwnjKept += joined.includes(w.replace(/^[.,،؛:!?«»()]+|[.,،؛:!?«»()]+$/g, "")) ? 1 : 0;
      }
    }
    for (const q of queriesOf(Object.values(expected))) {
      ++f.searches;
      const hits = await doc.search(q);
      let all = true;
      for (const [page, text] of Object.entries(expected)) if ((hits[Number(page) - 1] || 0) < count(text, q)) all = false;
      f.found += all ? 1 : 0;
      if (!all && f.failures.length < 12) f.failures.push(`${c.pdf.split("/").pop()} search «${q}» missed`);
    }
  }
  return f;
}

const pct = (a, b) => (b === 0 ? "-" : (100 * a / b).toFixed(1) + " %");
const results = {};
const engines = [await pdfjsEngine(), await mupdfEngine(), await pdfiumEngine(), await popplerEngine()];
const only = process.env.TORANIK_ENGINES ? process.env.TORANIK_ENGINES.split(",") : null;
console.log("| engine | lines exact | lines letters | no Latin/digit | ZWNJ words | searches all found |");
console.log("|---|---:|---:|---:|---:|---:|");
for (const engine of engines) {
  if (only && !only.includes(engine.name)) continue;
  const f = await measure(engine);
  results[engine.name] = {
    lines: f.lines,
    exact: f.exact / f.lines,
    letters: f.letters / f.lines,
    plain_letters: f.plain ? f.plainLetters / f.plain : 1,
    zwnj_words: f.zwnj ? f.zwnjKept / f.zwnj : 1,
    searches: f.searches ? f.found / f.searches : 1,
    failures: f.failures,
  };
  console.log(`| ${engine.name} | ${f.exact}/${f.lines} (${pct(f.exact, f.lines)}) | ${pct(f.letters, f.lines)} | ${pct(f.plainLetters, f.plain)} | ${f.zwnjKept}/${f.zwnj} | ${f.found}/${f.searches} |`);
}
if (process.env.TORANIK_FAILURES !== "0")
  for (const [name, r] of Object.entries(results))
    for (const line of r.failures) console.log(`  ${name}: ${line}`);
if (resultFile) fs.writeFileSync(resultFile, JSON.stringify(results, null, 2));
process.exit(0);
