// The dashboard page: reads /dashboard/api/figures every few seconds and shows it. Every figure
// shown is an element with data-figure="NAME" and its exact value in data-value.
'use strict';

const REFRESH_MS = 5000;
const COLORS = { blue: '#388bfd', green: '#3fb950', yellow: '#d29922', purple: '#a371f7', teal: '#39c5cf' };
const charts = {};
let lastText = '';

const number = new Intl.NumberFormat('en-US');
const fraction = new Intl.NumberFormat('en-US', { maximumFractionDigits: 1 });

// Shows `value` in `el` as `text` (default: the number, grouped) and keeps the exact value beside it.
function show(el, value, text) {
  el.dataset.value = String(value);
  el.textContent = text !== undefined ? text : (typeof value === 'number' ? number.format(value) : String(value));
}

function figure(name, value, text) {
  for (const el of document.querySelectorAll(`[data-figure="${CSS.escape(name)}"]`)) show(el, value, text);
}

function element(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'class') el.className = v;
    else el.setAttribute(k, v);
  }
  for (const c of children) el.append(c);
  return el;
}

// A cell holding one figure.
function figureCell(name, value, text) {
  const td = element('td');
  const span = element('span', { 'data-figure': name });
  show(span, value, text);
  td.append(span);
  return td;
}

function emptyRow(tbody, columns, text) {
  tbody.append(element('tr', {}, element('td', { colspan: String(columns), class: 'empty' }, text)));
}

function chips(id, prefix, items) {
  const box = document.getElementById(id);
  box.replaceChildren();
  for (const [label, value] of items) {
    const b = element('b', { 'data-figure': `${prefix}.${label}` });
    show(b, value);
    box.append(element('span', { class: 'chip' }, label, b));
  }
}

// A bar chart of `values` over the category `labels`, drawn again only when its data changed.
function bars(id, labels, values, color) {
  const box = document.getElementById(id);
  const key = JSON.stringify([labels, values]);
  if (charts[id] && charts[id].key === key) return;
  if (charts[id]) charts[id].plot.destroy();
  box.replaceChildren();
  if (labels.length === 0) {
    box.append(element('div', { class: 'empty' }, 'Nothing reported yet'));
    charts[id] = { key, plot: { destroy() {} , setSize() {} } };
    return;
  }
  const xs = labels.map((_, i) => i);
  const top = Math.max(1, ...values);
  const step = Math.max(1, Math.ceil(labels.length / 16));
  const axis = { stroke: '#8b949e', grid: { stroke: '#21262d', width: 1 }, ticks: { stroke: '#30363d', width: 1 } };
  const plot = new uPlot({
    width: Math.max(200, box.clientWidth),
    height: 200,
    legend: { show: false },
    cursor: { y: false, points: { show: false } },
    scales: { x: { time: false, range: [-0.6, labels.length - 0.4] }, y: { range: [0, top * 1.15] } },
    axes: [
      { ...axis, grid: { show: false }, splits: () => xs.filter((i) => i % step === 0), values: (u, splits) => splits.map((i) => labels[i] ?? '') },
      { ...axis, size: 46, values: (u, splits) => splits.map((v) => (Number.isInteger(v) ? number.format(v) : '')) },
    ],
    series: [{}, { stroke: color, fill: color + 'cc', width: 0, points: { show: false },
                   paths: uPlot.paths.bars({ size: [0.7, 64], gap: 2 }) }],
  }, [xs, values], box);
  charts[id] = { key, plot };
}

// "1 report", "2 reports".
function plural(n, word) {
  return `${word}${n === 1 ? '' : 's'}`;
}

function seconds(s) {
  if (s < 90) return `${fraction.format(s)} s`;
  return `${fraction.format(s / 60)} min`;
}

function render(f) {
  figure('players.total', f.players.total);
  figure('levels.played', f.levels.played);
  figure('levels.won', f.levels.won);
  figure('sessions.count', f.sessions.count);
  figure('sessions.seconds', f.sessions.seconds);
  for (const k of ['payments', 'subscriptions', 'pushTokens', 'advertiserIds']) figure(`counts.${k}`, f.counts[k]);
  figure('rejected.total', f.rejected.total);
  figure('quality.reports', f.quality.reports);
  document.getElementById('word-subscriptions').textContent = plural(f.counts.subscriptions, 'subscription');
  document.getElementById('word-reports').textContent = plural(f.quality.reports, 'live-tuning report');

  const days = f.players.newPerDay.slice(-60);
  bars('chart-new', days.map((d) => d.day.slice(5)), days.map((d) => d.players), COLORS.blue);
  chips('chips-new', 'newPerDay', days.slice(-7).map((d) => [d.day, d.players]));

  bars('chart-funnel', f.funnel.map((l) => `L${l.level}`), f.funnel.map((l) => l.players), COLORS.green);
  chips('chips-funnel', 'funnel', f.funnel.map((l) => [`L${l.level}`, l.players]));

  const templates = document.getElementById('templates');
  templates.replaceChildren();
  if (f.templates.length === 0) emptyRow(templates, 5, 'No level finished yet');
  for (const t of f.templates) {
    const rate = element('td');
    const bar = element('span', { class: 'bar' }, element('i'));
    bar.firstChild.style.width = `${Math.round(t.successRate * 100)}%`;
    const pct = element('span', { 'data-figure': `template.${t.template}.successRate` });
    show(pct, t.successRate, `${fraction.format(t.successRate * 100)} %`);
    rate.append(element('span', { class: 'rate' }, bar, pct));
    templates.append(element('tr', {},
      element('td', {}, t.template),
      figureCell(`template.${t.template}.attempts`, t.attempts),
      figureCell(`template.${t.template}.wins`, t.wins),
      rate,
      figureCell(`template.${t.template}.medianSeconds`, t.medianSeconds, t.wins > 0 ? seconds(t.medianSeconds) : '–')));
  }

  // The chart names each bucket by where it starts; the chips below give the whole range.
  const hist = f.sessions.histogram;
  const start = (s) => (s === 0 ? '0' : s < 60 ? `${s}s` : `${s / 60}m`);
  bars('chart-sessions', hist.map((b) => start(b.fromSeconds)), hist.map((b) => b.sessions), COLORS.purple);
  chips('chips-sessions', 'sessions', hist.map((b) => [b.label, b.sessions]));

  bars('chart-ads', f.adImpressions.map((a) => a.format), f.adImpressions.map((a) => a.impressions), COLORS.yellow);
  chips('chips-ads', 'ads', f.adImpressions.map((a) => [a.format, a.impressions]));

  bars('chart-quality', f.quality.levels.map((q) => `Q${q.qualitySetting}`), f.quality.levels.map((q) => q.reports), COLORS.teal);
  chips('chips-quality', 'quality', f.quality.levels.map((q) => [`Q${q.qualitySetting}`, q.reports]));

  const ab = document.getElementById('ab');
  ab.replaceChildren();
  if (f.abGroups.length === 0) emptyRow(ab, 3, 'No A/B assignment reported yet');
  for (const g of f.abGroups) {
    ab.append(element('tr', {}, element('td', {}, String(g.abTestId)), element('td', {}, String(g.abTestGroup)),
      figureCell(`ab.${g.abTestId}.${g.abTestGroup}`, g.players)));
  }

  const tuning = document.getElementById('tuning');
  tuning.replaceChildren();
  if (f.quality.last.length === 0) emptyRow(tuning, 6, 'No live-tuning report yet');
  for (const r of f.quality.last) {
    tuning.append(element('tr', {}, element('td', {}, r.time.replace('T', ' ').replace('Z', '')), element('td', {}, r.deviceModel),
      element('td', {}, r.deviceOs), element('td', {}, `Q${r.qualitySetting}`), element('td', {}, String(r.initialFps)),
      element('td', {}, String(r.finalFps))));
  }

  const rejected = document.getElementById('rejected');
  rejected.replaceChildren();
  if (f.rejected.last.length === 0) emptyRow(rejected, 6, 'No request rejected');
  for (const r of f.rejected.last) {
    rejected.append(element('tr', {}, element('td', {}, r.time.replace('T', ' ').replace('Z', '')), element('td', {}, r.endpoint),
      element('td', {}, String(r.gameId)), element('td', { class: 'code' }, String(r.code)), element('td', {}, r.reason),
      element('td', {}, r.remote)));
  }
}

async function refresh() {
  const updated = document.getElementById('updated');
  try {
    const answer = await fetch('/dashboard/api/figures', { credentials: 'same-origin', cache: 'no-store' });
    if (answer.status === 401) {
      updated.textContent = 'signed out: reload to sign in';
      updated.classList.add('stale');
      return;
    }
    const text = await answer.text();
    if (text !== lastText) {
      render(JSON.parse(text));
      lastText = text;
    }
    updated.textContent = `updated ${new Date().toLocaleTimeString('en-GB')}`;
    updated.classList.remove('stale');
    document.body.dataset.loaded = 'true';
  } catch (e) {
    updated.textContent = 'the server does not answer';
    updated.classList.add('stale');
  } finally {
    setTimeout(refresh, REFRESH_MS);
  }
}

window.addEventListener('resize', () => {
  for (const [id, c] of Object.entries(charts)) c.plot.setSize({ width: Math.max(200, document.getElementById(id).clientWidth), height: 200 });
});
refresh();
