// The phone's side of the Omvia link, in the browser: says hello with its
// PIN and capabilities, offers a canvas picture and a tone over WebRTC,
// trickles ICE, applies every "control" patch and confirms it in a "state",
// switches lenses on "nextLens", answers pings and says "bye".
//
// Configuration comes as JSON in the page's "config" query parameter (see
// launch.mjs for the keys and defaults). Everything the phone sees is passed
// to window.omviaReport(event) when the launcher provides it, and logged.

const DEFAULT_LENSES = [
  { id: 'back-main', facing: 'back', kind: 'main', label: 'Main' },
  { id: 'back-wide', facing: 'back', kind: 'ultraWide', label: 'Wide' },
  { id: 'front', facing: 'front', kind: 'main', label: 'Front' },
];

const config = Object.assign(
  {
    url: 'ws://127.0.0.1:47800/ws',
    pin: '',
    deviceId: 'phone-sim',
    name: 'Phone simulator',
    platform: 'android',
    model: 'Simulator',
    transport: 'wifi',
    codec: 'h264',
    width: 640,
    height: 360,
    fps: 30,
    color: '#20a040',
    toneHz: 440,
    pulseEveryMs: 0,
    lenses: DEFAULT_LENSES,
    caps: {},
    battery: 80,
    noise: false,
    maxBitrateKbps: 0,
    rtx: true,
    captureTimes: true,
  },
  JSON.parse(new URLSearchParams(location.search).get('config') || '{}'),
);

const logView = document.getElementById('log');
function report(event) {
  logView.textContent = `${JSON.stringify(event)}\n${logView.textContent}`.slice(0, 20000);
  if (typeof window.omviaReport === 'function') window.omviaReport(event);
}
function setStatus(text) {
  document.getElementById('status').textContent = text;
}

// ---- picture: the configured colour with the frame counter as 24 white or
// black 16-pixel squares along the top edge, most significant bit first ----
const COUNTER_BITS = 24;
const COUNTER_SQUARE = 16;
const canvas = document.getElementById('picture');
canvas.width = config.width;
canvas.height = config.height;
const painter = canvas.getContext('2d');
let frameCounter = 0;
let pictureColor = config.color;
// When set, the picture takes these colours in turn, one per frame (frame
// counter modulo their number): every frame differs from the one before, so
// a frame decoded from damaged data shows.
let flashColors = [];
const drawnAt = new Map();  // counter -> Date.now() when drawn (the last few seconds)

// With `noise`, the picture is random grain instead of one colour: a few
// prepared noise images in turn, so every frame is expensive to encode and
// decode, as a real camera's picture is.
const NOISE_IMAGES = 4;
let noiseImages = [];
// The sync pulse's white picture shows on frames stamped from pulseFrom to
// pulseTo (performance.now() milliseconds); the first of them carries
// pulseFrom itself.
let pulseFrom = -Infinity;
let pulseTo = -Infinity;
let pulseStamped = true;
// Added to every picture's time stamp (ms). The browser smooths picture times
// against when pictures reach it, and never takes back a correction it once
// made for a picture that came quicker than the average: after pictures that
// were slow to arrive (as at the start of a stream) it declares the later
// ones early, by up to tens of milliseconds. A jump of the stamps by more
// than it follows makes it start over.
let stampShift = 0;
const RESTAMP_JUMP_MS = 400;
function makeNoiseImages() {
  noiseImages = [];
  for (let n = 0; n < NOISE_IMAGES; n++) {
    const image = painter.createImageData(canvas.width, canvas.height);
    const words = new Uint32Array(image.data.buffer);
    // Sensor-like grain (up to 24 levels either way) over a gradient, so
    // the encoder can meet its bit rate at full frame rate.
    let seed = ((n + 1) * 2654435761) >>> 0;
    for (let i = 0; i < words.length; i++) {
      seed = (seed ^ (seed << 13)) >>> 0;
      seed = (seed ^ (seed >>> 17)) >>> 0;
      seed = (seed ^ (seed << 5)) >>> 0;
      const x = i % canvas.width;
      const base = 48 + Math.floor((160 * x) / canvas.width);
      const r = base + (seed & 0x2f) - 24;
      const g = 128 + ((seed >>> 8) & 0x2f) - 24;
      const b = 255 - base + ((seed >>> 16) & 0x2f) - 24;
      words[i] = 0xff000000 | (b << 16) | (g << 8) | r;
    }
    noiseImages.push(image);
  }
}

// Paints the next picture and hands it over. With `flash`, or once its
// moment has come, the pulse's first white picture is painted and handed
// over at that moment, stamped with it.
function drawFrame(flash = false) {
  let stamp = performance.now();
  const firstOfPulse = !pulseStamped && (flash || stamp >= pulseFrom);
  if (firstOfPulse) {
    stamp = pulseFrom;
    pulseStamped = true;
  }
  if (stamp >= pulseFrom && stamp < pulseTo) {
    painter.fillStyle = '#ffffff';
    painter.fillRect(0, 0, canvas.width, canvas.height);
  } else if (config.noise) {
    if (noiseImages.length === 0 || noiseImages[0].width !== canvas.width || noiseImages[0].height !== canvas.height) {
      makeNoiseImages();
    }
    painter.putImageData(noiseImages[frameCounter % NOISE_IMAGES], 0, 0);
  } else {
    painter.fillStyle = flashColors.length ? flashColors[frameCounter % flashColors.length] : pictureColor;
    painter.fillRect(0, 0, canvas.width, canvas.height);
  }
  for (let bit = 0; bit < COUNTER_BITS; bit++) {
    const on = (frameCounter >> (COUNTER_BITS - 1 - bit)) & 1;
    painter.fillStyle = on ? '#ffffff' : '#000000';
    painter.fillRect(bit * COUNTER_SQUARE, 0, COUNTER_SQUARE, COUNTER_SQUARE);
  }
  drawnAt.set(frameCounter, Date.now());
  drawnAt.delete(frameCounter - 10 * config.fps);
  frameCounter = (frameCounter + 1) % (1 << COUNTER_BITS);
  if (frameWriter) {
    // The browser times a picture by the time it carries, smoothed against
    // when pictures reach it: each is stamped as it is handed over, so that
    // they all take the same short way.
    if (firstOfPulse) {
      while (performance.now() < stamp);
    } else {
      stamp = performance.now();
    }
    frameWriter.write(new VideoFrame(canvas, { timestamp: Math.round((stamp + stampShift) * 1000) })).catch(() => {});
  }
}

// The canvas's own capture stream takes a picture whenever the compositor
// gets to it, and Web Audio renders whenever its thread gets to it: on a
// busy machine either can be some hundred milliseconds late, so a flash and
// a beep started together would leave the phone apart. With sync pulses the
// page hands over every picture itself as it is drawn, and the sound as
// samples counted from the clock the pictures are stamped with (below).
let frameWriter = null;
let pictureTrack;
if (config.pulseEveryMs > 0) {
  const generator = new MediaStreamTrackGenerator({ kind: 'video' });
  frameWriter = generator.writable.getWriter();
  pictureTrack = generator;
} else {
  pictureTrack = canvas.captureStream(config.fps).getVideoTracks()[0];
}
drawFrame();
setInterval(() => drawFrame(), 1000 / config.fps);

// ---- sound: a steady sine tone ----
const audioContext = new AudioContext();
const oscillator = audioContext.createOscillator();
oscillator.frequency.value = config.toneHz;
const toneOut = audioContext.createMediaStreamDestination();
const toneGain = audioContext.createGain();
oscillator.connect(toneGain);
toneGain.connect(toneOut);
oscillator.start();

// ---- optional sync pulses: every pulseEveryMs the picture turns white and
// the tone sounds, together, for PULSE_MS; silence and colour in between.
// The sound is written as samples: sample n belongs to the moment
// soundStart + n / SOUND_RATE, whenever the page gets to write it, and the
// browser declares each sample captured at the moment its time stamp says.
// Each pulse is planned PULSE_LEAD_MS ahead: its beep goes into samples not
// yet written, and its first white picture is handed over at the planned
// moment, stamped with it. ----
const PULSE_MS = 200;
const PULSE_LEAD_MS = 25;
const PAINT_AHEAD_MS = 2;  // the white picture is painted this early, then handed over on time
const SOUND_RATE = 48000;
const SOUND_BLOCK = 480;  // 10 ms
let soundTrack = null;
if (config.pulseEveryMs > 0) {
  toneGain.gain.value = 0;
  const generator = new MediaStreamTrackGenerator({ kind: 'audio' });
  const soundWriter = generator.writable.getWriter();
  soundTrack = generator;
  const soundStart = performance.now();
  const sampleAt = (ms) => Math.floor(((ms - soundStart) * SOUND_RATE) / 1000);
  let written = 0;
  let beepFrom = -1;
  let beepTo = -1;
  const writeSound = () => {
    const due = sampleAt(performance.now());
    while (written + SOUND_BLOCK <= due) {
      const samples = new Float32Array(SOUND_BLOCK);
      for (let i = 0; i < SOUND_BLOCK; i++) {
        const n = written + i;
        if (n >= beepFrom && n < beepTo) samples[i] = Math.sin((2 * Math.PI * config.toneHz * n) / SOUND_RATE);
      }
      soundWriter.write(new AudioData({
        format: 'f32-planar', sampleRate: SOUND_RATE, numberOfFrames: SOUND_BLOCK, numberOfChannels: 1,
        timestamp: Math.round((soundStart + (written * 1000) / SOUND_RATE) * 1000), data: samples,
      })).catch(() => {});
      written += SOUND_BLOCK;
    }
  };
  setInterval(writeSound, SOUND_BLOCK * 1000 / SOUND_RATE);
  // The browser's smoothing of picture times starts over a while before each
  // flash, late enough to have forgotten how the stream started.
  const restampBeforeMs = Math.min(config.pulseEveryMs / 2, 1000);
  setInterval(() => {
    const flashAt = performance.now() + PULSE_LEAD_MS;
    // Sound is written up to now at most, so the beep's samples are all still to come.
    beepFrom = sampleAt(flashAt);
    beepTo = beepFrom + (PULSE_MS * SOUND_RATE) / 1000;
    pulseFrom = flashAt;
    pulseTo = flashAt + PULSE_MS;
    pulseStamped = false;
    report({ event: 'pulse', at: performance.timeOrigin + flashAt });
    setTimeout(() => {
      if (!pulseStamped) drawFrame(true);
    }, PULSE_LEAD_MS - PAINT_AHEAD_MS);
    setTimeout(() => {
      stampShift += RESTAMP_JUMP_MS;
    }, PULSE_LEAD_MS + config.pulseEveryMs - restampBeforeMs);
  }, config.pulseEveryMs);
}

const videoTrack = pictureTrack;
const audioTrack = soundTrack || toneOut.stream.getAudioTracks()[0];
const outgoing = new MediaStream([videoTrack, audioTrack]);

// ---- camera state as the phone reports it ----
let lensIndex = 0;
const settings = {
  lensId: config.lenses.length ? config.lenses[0].id : null,
  codec: config.codec,
  fps: config.fps,
};

function capsNow() {
  return Object.assign({ lenses: config.lenses, codecs: ['h264', 'vp8'] }, config.caps);
}

let socket = null;
let pc = null;

function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
}

function sendState(withCaps) {
  const state = {
    t: 'state',
    settings,
    battery: config.battery,
    charging: false,
    thermal: 'nominal',
    streaming: !settings.paused,
  };
  if (withCaps) state.caps = capsNow();
  send(state);
  report({ event: 'state', settings: { ...settings } });
}

function applyControl(patch) {
  Object.assign(settings, patch);
  audioTrack.enabled = !settings.micMuted;
  videoTrack.enabled = !settings.paused;
  report({ event: 'control', patch });
  sendState(false);
}

function nextLens() {
  if (!config.lenses.length) return;
  lensIndex = (lensIndex + 1) % config.lenses.length;
  const lens = config.lenses[lensIndex];
  settings.lensId = lens.id;
  if (lens.color) pictureColor = lens.color;
  report({ event: 'lens', lensId: lens.id });
  sendState(true);
}

// ---- the connection's start as this side sees it: milliseconds since the
// epoch (with fractions) of each first, for the receiver's benchmarks ----
let timeline = {};
function mark(name) {
  if (timeline[name] === undefined) timeline[name] = performance.timeOrigin + performance.now();
}

// After the connection is up, when the first video frame is encoded and its
// first packet sent (the statistics are read every 5 ms until both show, for
// at most 10 s: a paused picture sends nothing).
function watchFirstSent(connection) {
  const until = performance.now() + 10000;
  const poll = async () => {
    if (pc !== connection || connection.connectionState === 'closed' || performance.now() > until) return;
    const reports = await connection.getStats();
    for (const report of reports.values()) {
      if (report.type !== 'outbound-rtp' || report.kind !== 'video') continue;
      if (report.framesEncoded > 0) mark('firstFrameEncoded');
      if (report.keyFramesEncoded > 0) mark('firstKeyFrameEncoded');
      if (report.packetsSent > 0) mark('firstVideoPacketSent');
    }
    if (timeline.firstFrameEncoded === undefined || timeline.firstVideoPacketSent === undefined) setTimeout(poll, 5);
  };
  poll();
}

// ---- WebRTC: the phone offers ----
const CAPTURE_TIME_EXTENSION = 'http://www.webrtc.org/experiments/rtp-hdrext/abs-capture-time';

async function startCall() {
  timeline = {};
  mark('callStarted');
  pc = new RTCPeerConnection({ iceServers: [], bundlePolicy: 'max-bundle', rtcpMuxPolicy: 'require' });
  const connection = pc;
  pc.onicecandidate = (e) => {
    if (e.candidate && e.candidate.candidate) {
      mark('firstLocalCandidate');
      send({ t: 'ice', candidate: e.candidate.candidate, sdpMid: e.candidate.sdpMid, sdpMLineIndex: e.candidate.sdpMLineIndex });
    }
  };
  pc.oniceconnectionstatechange = () => mark(`ice-${connection.iceConnectionState}`);
  pc.onconnectionstatechange = () => {
    mark(`connection-${connection.connectionState}`);
    if (connection.connectionState === 'connected') watchFirstSent(connection);
    report({ event: 'connection', state: pc.connectionState });
  };
  const video = pc.addTransceiver(videoTrack, { direction: 'sendonly', streams: [outgoing] });
  const wanted = `video/${config.codec === 'hevc' ? 'H265' : config.codec.toUpperCase()}`;
  const capabilities = RTCRtpSender.getCapabilities('video').codecs;
  const codecs = capabilities.filter((c) => c.mimeType.toUpperCase() === wanted.toUpperCase());
  if (!codecs.length) {
    report({ event: 'error', message: `this browser cannot send ${wanted}` });
    return;
  }
  // Retransmissions as a phone's WebRTC stack offers them: an "rtx" format
  // for each codec, unless turned off.
  const rtx = config.rtx ? capabilities.filter((c) => c.mimeType.toLowerCase() === 'video/rtx') : [];
  video.setCodecPreferences([...codecs, ...rtx]);
  const audio = pc.addTransceiver(audioTrack, { direction: 'sendonly', streams: [outgoing] });
  if (config.captureTimes) {
    offerCaptureTimes(video);
    offerCaptureTimes(audio);
  }
  await offer();
  const parameters = video.sender.getParameters();
  parameters.degradationPreference = 'maintain-resolution';
  if (config.maxBitrateKbps > 0) {
    for (const encoding of parameters.encodings) encoding.maxBitrate = config.maxBitrateKbps * 1000;
  }
  await video.sender.setParameters(parameters);
}

// A phone's WebRTC stack can write into its packets the moment each picture
// and sound was captured (off in a browser unless asked for), which lets a
// receiver keep them together before its first sender reports.
function offerCaptureTimes(transceiver) {
  const extensions = transceiver.getHeaderExtensionsToNegotiate();
  transceiver.setHeaderExtensionsToNegotiate(
    extensions.map((e) => (e.uri === CAPTURE_TIME_EXTENSION ? { ...e, direction: 'sendrecv' } : e)),
  );
}

async function offer() {
  const description = await pc.createOffer();
  await pc.setLocalDescription(description);
  send({ t: 'offer', sdp: description.sdp });
  mark('offerSent');
  report({ event: 'offer' });
}

async function onMessage(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch {
    report({ event: 'error', message: 'undecodable message' });
    return;
  }
  switch (message.t) {
    case 'welcome':
      setStatus(`connected to ${message.receiverName}, slot ${message.slot}`);
      report({ event: 'welcome', slot: message.slot, sessionId: message.sessionId, receiverName: message.receiverName });
      sendState(true);
      await startCall();
      break;
    case 'reject':
      report({ event: 'reject', reason: message.reason });
      break;
    case 'answer':
      mark('answerReceived');
      await pc.setRemoteDescription({ type: 'answer', sdp: message.sdp });
      mark('answerApplied');
      for (const transceiver of pc.getTransceivers()) {
        const dtls = transceiver.sender.transport;
        if (dtls) dtls.onstatechange = () => mark(`dtls-${dtls.state}`);
      }
      report({ event: 'answer' });
      break;
    case 'ice':
      if (pc) {
        mark('firstRemoteCandidate');
        try {
          await pc.addIceCandidate({ candidate: message.candidate, sdpMid: message.sdpMid, sdpMLineIndex: message.sdpMLineIndex });
        } catch (e) {
          report({ event: 'error', message: `candidate refused: ${e}` });
        }
      }
      break;
    case 'control':
      applyControl(message.patch || {});
      break;
    case 'action':
      report({ event: 'action', name: message.name, args: message.args || {} });
      if (message.name === 'nextLens') nextLens();
      break;
    case 'ping':
      send({ t: 'pong', ts: message.ts });
      break;
    case 'pong':
      break;
    case 'bye':
      report({ event: 'bye', reason: message.reason ?? null });
      break;
    default:
      report({ event: 'message', message });
  }
}

function connect() {
  socket = new WebSocket(config.url);
  socket.onopen = () => {
    setStatus('saying hello');
    send({
      t: 'hello',
      v: 1,
      pin: config.pin,
      deviceId: config.deviceId,
      name: config.name,
      platform: config.platform,
      model: config.model,
      caps: capsNow(),
      transport: config.transport,
    });
  };
  socket.onmessage = (e) => onMessage(e.data).catch((error) => report({ event: 'error', message: String(error) }));
  socket.onclose = (e) => {
    setStatus('closed');
    report({ event: 'closed', code: e.code, reason: e.reason });
  };
  socket.onerror = () => report({ event: 'error', message: 'socket error' });
}

// What the browser's video sender reports: the key frame requests it got
// from the receiver, the key frames it sent and its retransmissions, the
// payload type it sends and whether retransmissions were negotiated.
async function senderStats() {
  if (!pc) return null;
  const reports = await pc.getStats();
  const sender = pc.getSenders().find((s) => s.track && s.track.kind === 'video');
  const codecs = sender ? sender.getParameters().codecs : [];
  for (const report of reports.values()) {
    if (report.type !== 'outbound-rtp' || report.kind !== 'video') continue;
    const codec = reports.get(report.codecId);
    const payloadType = codec ? codec.payloadType : null;
    const rtx = codecs.find((c) => c.mimeType.toLowerCase() === 'video/rtx' && c.sdpFmtpLine === `apt=${payloadType}`);
    return {
      payloadType,
      rtx: codecs.some((c) => c.mimeType.toLowerCase() === 'video/rtx'),
      rtxPayloadType: rtx ? rtx.payloadType : null,
      pliCount: report.pliCount ?? 0,
      firCount: report.firCount ?? 0,
      nackCount: report.nackCount ?? 0,
      framesEncoded: report.framesEncoded ?? 0,
      keyFramesEncoded: report.keyFramesEncoded ?? 0,
      packetsSent: report.packetsSent ?? 0,
      bytesSent: report.bytesSent ?? 0,
      retransmittedPacketsSent: report.retransmittedPacketsSent ?? 0,
    };
  }
  return null;
}

// Commands from the launcher (or the developer console).
window.phone = {
  async command(cmd) {
    switch (cmd.cmd) {
      case 'bye':
        send(cmd.reason ? { t: 'bye', reason: cmd.reason } : { t: 'bye' });
        socket.close(1000);
        return true;
      case 'reoffer':
        await offer();
        return true;
      case 'restart':
        // A new peer connection on the same session, as a phone does after
        // its network changed.
        if (pc) pc.close();
        await startCall();
        return true;
      case 'resize':
        canvas.width = cmd.width;
        canvas.height = cmd.height;
        drawFrame();
        return true;
      case 'ping':
        send({ t: 'ping', ts: Date.now() });
        return true;
      case 'state':
        sendState(true);
        return true;
      case 'flash':
        flashColors = Array.isArray(cmd.colors) ? cmd.colors.map(String) : [];
        return true;
      case 'senderStats':
        return senderStats();
      case 'timeline':
        return timeline;
      case 'frameTime':
        return drawnAt.get(cmd.counter) ?? null;
      case 'send':
        send(cmd.message);
        return true;
      default:
        throw new Error(`unknown command ${cmd.cmd}`);
    }
  },
  config,
};

report({ event: 'ready', width: config.width, height: config.height, color: config.color });
connect();
