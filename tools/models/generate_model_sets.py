"""Generates the model sets that the tests, the default bundle and the benchmarks run on.

    generate_model_sets.py OUTPUT_DIR [--bulk] [--bulk-layers N] [--bulk-vad SILERO_ONNX]

Writes one folder per set into OUTPUT_DIR, each with the ONNX files, "model.json", "vocab.json"
and, written last, "MANIFEST.json" (size and SHA-256 of every other file of the folder), plus
OUTPUT_DIR/audio/self_test.wav. --bulk writes only the "bulk" set (large; benchmarks only).

Tone set contract ("tone"; the tests rely on every line):
- 16 kHz, 64 mel bands, nFft = winLength = 400, hop 160, center false: F = (n - 400) / 160 + 1
  feature frames for n >= 400 samples (8 s give 798). The features model is a real log-mel
  front end (periodic Hann, power spectrum, HTK mel filterbank over 0-8000 Hz, ln with the
  floor 1e-9), so any audio gives sensible features.
- Vocabulary of 14 pieces, space symbol U+2581, unkId 13 with unkSurface "\u2047"; blank 14,
  15 classes. Tokens 0 1 2 3 4 5 6 4 7 8 9 10 11 decode to the self-test sentence.
- Token k is a sine at tone_audio.TOKEN_FREQUENCIES_HZ[k] (the centre of its own mel band). A
  burst is 2400 samples with 80-sample linear ramps, amplitude 0.05-0.5, phase from the absolute
  sample position (tone_audio.burst).
- The encoder keeps the 14 token bands, presence = clip(0.5 * logmel, 0, 1), then two max
  pools (kernel 3, stride 2, pad 1): T = ((F - 1) / 2 + 1 - 1) / 2 + 1 encoder frames of
  dModel 16 (channels 14 and 15 are zero), one per 640 samples; frame t sees samples
  [640t - 480, 640t + 880). "encoded_len" holds T.
- The prediction network remembers the last emitted token; the joint network scores token k
  above the blank exactly when its band is present in the frame and k is not the last emitted
  token. Greedy decoding (maxSymbolsPerStep 3) therefore emits each burst's token once, at the
  first encoder frame that sees the burst: its position, window.lower + 640t + 320, lies within
  onset - 480 ... onset + 320 (measured over every phase: -464 ... +256), and a window that
  starts 640k samples later shifts every position by exactly 640k.
- Audio rules: consecutive bursts 4000-4800 samples onset to onset (gaps of 1600-2400: longer
  than a frame's reach, shorter than the energy VAD's closing silence), never the same token
  twice in a row, pauses between phrases of at least 4800 samples, at least 2 words a phrase.
- "silero_vad.onnx" of the tone sets is an energy detector with Silero's inputs and outputs:
  p = sigmoid(2 * (ln(mean(window^2) + 1e-10) + 8)) over the 512 new samples of each input
  (about 1 for a burst, about 0 for silence); "stateN" = "state"; "sr" is ignored.

Other sets (same contract unless said):
- "tone-2layer": the prediction network has 2 recurrent layers (predRnnLayers 2).
- "fail-features", "fail-encoder", "fail-vad": that model fails at run time ("...cannot be
  reshaped...") when its input holds a sample equal to 7.0 (features, VAD: any sample of the
  window or its context); the encoder fails when any log-mel value exceeds 10, which a run of
  at least 400 samples of 7.0 (or a burst of amplitude 2 or more) causes.
- "counter": decoder.onnx, joint.onnx, model.json, vocab.json only (blankId 4, 5 classes,
  predHidden 4, dModel 4). The decoder outputs ho = hi + 1, co = ci, dec = ho of layer 0; the
  joint scores class c as -(c - dec[0])^2. Greedy decoding of 2 frames with maxSymbolsPerStep 2
  gives tokens [1, 2, 3] at frames [0, 0, 1].
- Run-time mismatches, each a tone set with one change: "mismatch-center" (model.json says
  center true), "mismatch-dmodel" (encoded has 8 channels), "mismatch-encoded-len-over"
  (encoded_len = T + 5), "mismatch-encoded-len-empty" (encoded_len of shape [0]).
- Load-time mismatches, each a tone set with one model whose inputs or outputs differ from the
  contract: "mismatch-joint-output-name" (output "logits"), "mismatch-decoder-input-name" (input
  "y"), "mismatch-encoded-len-type" (int32), "mismatch-joint-rank" ([1, 15]),
  "mismatch-joint-classes" ([1, 1, 1, 14]), "mismatch-vad-state-rank" (state [2, 128]).
- "probes": context_probe.onnx (output = input[0, 0]) and state_probe.onnx (stateN = state + 1,
  output = state[0, 0, 0]), both with Silero's inputs and outputs for 512 + 64 samples.
- "bulk" (--bulk only): real sizes and random weights for benchmarks: 64 mels, a 16-layer
  encoder of width 768 (attention and feed-forward blocks), prediction network 320, 35 pieces;
  with --bulk-vad, the given voice-activity model (the pinned Silero model) instead of the
  energy detector.
"""
import argparse
import hashlib
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tone_audio  # noqa: E402

OPSET = 17
IR_VERSION = 8
SR = 16000
N_FFT = 400
HOP = 160
N_MELS = 64
VAD_WINDOW = 512
VAD_CONTEXT = 64
VAD_STATE = [2, 1, 128]
SPACE = "\u2581"
PIECES = [SPACE + "Встреча", SPACE + "перенесена", SPACE + "на", SPACE + "пятницу", ",", SPACE + "23",
          SPACE + "октября", SPACE + "в", SPACE + "половине", SPACE + "одиннадцатого", SPACE + "утра", ".",
          SPACE, "\u2047"]
UNK_ID = 13
SELF_TEST_TOKENS = [0, 1, 2, 3, 4, 5, 6, 4, 7, 8, 9, 10, 11]
SELF_TEST_TEXT = "Встреча перенесена на пятницу, 23 октября, в половине одиннадцатого утра."
TONE_D_MODEL = 16
TONE_PRED_HIDDEN = 16
FLOAT = TensorProto.FLOAT
INT64 = TensorProto.INT64


class Graph:
    """Collects nodes and initializers with unique names."""

    def __init__(self):
        self.nodes = []
        self.inits = []
        self.count = 0

    def name(self, hint):
        self.count += 1
        return f"{hint}_{self.count}"

    def const(self, array, hint="c"):
        n = self.name(hint)
        self.inits.append(numpy_helper.from_array(np.asarray(array), name=n))
        return n

    def ints(self, values, hint="i"):
        return self.const(np.array(values, dtype=np.int64), hint)

    def floats(self, values, hint="f"):
        return self.const(np.array(values, dtype=np.float32), hint)

    def op(self, op_type, inputs, outputs=None, n_out=1, **attrs):
        if outputs is None:
            outputs = [self.name(op_type.lower()) for _ in range(n_out)]
        self.nodes.append(helper.make_node(op_type, inputs, outputs, **attrs))
        return outputs[0] if len(outputs) == 1 else outputs

    def model(self, name, inputs, outputs):
        graph = helper.make_graph(self.nodes, name, inputs, outputs, initializer=self.inits)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="quorvel-model-sets")
        model.ir_version = IR_VERSION
        onnx.checker.check_model(model, full_check=True)
        return model


def io(name, elem, shape):
    return helper.make_tensor_value_info(name, elem, shape)


def trigger(g, x, rank, condition):
    """x reshaped to its own shape, or to an impossible one when `condition` (a bool tensor like
    x) holds anywhere: the run then fails."""
    flag = g.op("ReduceMax", [g.op("Cast", [condition], to=INT64)], keepdims=1, axes=list(range(rank)))
    extra = g.op("Concat", [g.ints([0] * (rank - 1)), g.op("Reshape", [flag, g.ints([1])])], axis=0)
    return g.op("Reshape", [x, g.op("Add", [g.op("Shape", [x]), extra])])


def trigger_on_seven(g, x, rank):
    return trigger(g, x, rank, g.op("Equal", [x, g.floats(7.0)]))


# ---- mel filterbank and tones ----

def hz_to_mel(f):
    return 2595.0 * np.log10(1.0 + f / 700.0)


def mel_to_hz(m):
    return 700.0 * (10.0 ** (m / 2595.0) - 1.0)


def mel_points():
    return mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(SR / 2), N_MELS + 2))


def filterbank():
    points = mel_points()
    freqs = np.linspace(0, SR / 2, N_FFT // 2 + 1)
    fb = np.zeros((N_MELS, N_FFT // 2 + 1))
    for j in range(N_MELS):
        lo, mid, hi = points[j], points[j + 1], points[j + 2]
        fb[j] = np.maximum(0, np.minimum((freqs - lo) / (mid - lo), (hi - freqs) / (hi - mid)))
    return fb


def token_bands():
    return [min(12 + 4 * k, N_MELS - 1) for k in range(len(PIECES))]


def check_token_frequencies():
    points = mel_points()
    step = SR / N_FFT
    computed = [int(round(points[b + 1] / step) * step) for b in token_bands()]
    assert computed == tone_audio.TOKEN_FREQUENCIES_HZ, computed


# ---- tone models ----

def features_model(fail=False):
    g = Graph()
    t = np.arange(N_FFT)
    hann = 0.5 - 0.5 * np.cos(2 * np.pi * t / N_FFT)
    bins = np.arange(N_FFT // 2 + 1)[:, None]
    kernels = np.concatenate([hann * np.cos(2 * np.pi * bins * t / N_FFT),
                              -hann * np.sin(2 * np.pi * bins * t / N_FFT)])[:, None, :].astype(np.float32)
    fb = filterbank()
    wav = trigger_on_seven(g, "wav", 2) if fail else "wav"
    x = g.op("Unsqueeze", [wav, g.ints([1])])
    spectrum = g.op("Conv", [x, g.const(kernels, "dft")], strides=[HOP])
    power = g.op("Mul", [spectrum, spectrum])
    mel = g.op("MatMul", [g.const(np.concatenate([fb, fb], axis=1).astype(np.float32), "mel"), power])
    clipped = g.op("Clip", [mel, g.floats(1e-9), g.floats(1e9)])
    g.op("Log", [clipped], ["features"])
    return g.model("features", [io("wav", FLOAT, [1, "n"])], [io("features", FLOAT, [1, N_MELS, "F"])])


def pooled_length(g, length):
    for _ in range(2):
        length = g.op("Add", [g.op("Div", [g.op("Sub", [length, g.ints([1])]), g.ints([2])]), g.ints([1])])
    return length


def encoder_model(fail=False, d_model=TONE_D_MODEL, len_mode="exact", len_type=INT64, dynamic_d=False):
    g = Graph()
    signal = "audio_signal"
    if fail:
        signal = trigger(g, signal, 3, g.op("Greater", [signal, g.floats(10.0)]))
    bands = g.op("Gather", [signal, g.ints(token_bands())], axis=1)
    presence = g.op("Clip", [g.op("Mul", [bands, g.floats(0.5)]), g.floats(0.0), g.floats(1.0)])
    pooled = presence
    for _ in range(2):
        pooled = g.op("MaxPool", [pooled], kernel_shape=[3], strides=[2], pads=[1, 1])
    projection = g.const(np.eye(d_model, len(PIECES), dtype=np.float32), "proj")
    if dynamic_d:
        # The width comes from a value computed at run time (nMels / 8), so that no shape
        # inference can tell it before the model runs.
        projected = g.op("MatMul", [projection, pooled])
        width = g.op("Div", [g.op("Gather", [g.op("Shape", ["audio_signal"]), g.ints([1])]), g.ints([N_MELS // d_model])])
        g.op("Reshape", [projected, g.op("Concat", [g.ints([1]), width, g.ints([-1])], axis=0)], ["encoded"])
    else:
        g.op("MatMul", [projection, pooled], ["encoded"])
    length = pooled_length(g, "length")
    if len_mode == "over":
        length = g.op("Add", [length, g.ints([5])])
    elif len_mode == "empty":
        length = g.op("Slice", [length, g.ints([0]), g.ints([0]), g.ints([0])])
    if len_type == INT64:
        g.op("Identity", [length], ["encoded_len"])
    else:
        g.op("Cast", [length], ["encoded_len"], to=len_type)
    len_shape = [0] if len_mode == "empty" else [1]
    return g.model("encoder",
                   [io("audio_signal", FLOAT, [1, N_MELS, "F"]), io("length", INT64, [1])],
                   [io("encoded", FLOAT, [1, "D" if dynamic_d else d_model, "T"]),
                    io("encoded_len", len_type, len_shape)])


def lstm_weights(scale):
    h = TONE_PRED_HIDDEN
    w = np.zeros((1, 4 * h, h), dtype=np.float32)
    w[0, 3 * h:4 * h] = scale * np.eye(h)  # gate order i, o, f, c: the cell input
    b = np.zeros((1, 8 * h), dtype=np.float32)
    b[0, 0:h] = 30.0        # input gate open
    b[0, h:2 * h] = 30.0    # output gate open
    b[0, 2 * h:3 * h] = -30.0  # forget gate closed: the state is the last token only
    return w, np.zeros((1, 4 * h, h), dtype=np.float32), b


def decoder_model(layers=1, input_name="x"):
    g = Graph()
    h = TONE_PRED_HIDDEN
    embedding = np.zeros((len(PIECES) + 1, h), dtype=np.float32)
    embedding[:len(PIECES), :len(PIECES)] = np.eye(len(PIECES))
    x = g.op("Gather", [g.const(embedding, "embedding"), input_name], axis=0)  # [1, 1, H]
    hs, cs = [], []
    level = np.tanh(np.tanh(3.0))
    for layer in range(layers):
        w, r, b = lstm_weights(3.0 if layer == 0 else 3.0 / level)
        if layers == 1:
            h0, c0 = "hi", "ci"
        else:
            h0 = g.op("Slice", ["hi", g.ints([layer]), g.ints([layer + 1]), g.ints([0])])
            c0 = g.op("Slice", ["ci", g.ints([layer]), g.ints([layer + 1]), g.ints([0])])
        y, yh, yc = g.op("LSTM", [x, g.const(w, "W"), g.const(r, "R"), g.const(b, "B"), "", h0, c0],
                         n_out=3, hidden_size=h)
        x = g.op("Reshape", [y, g.ints([1, 1, h])])
        hs.append(yh)
        cs.append(yc)
    g.op("Identity", [x], ["dec"])
    g.op("Concat" if layers > 1 else "Identity", hs, ["ho"], **({"axis": 0} if layers > 1 else {}))
    g.op("Concat" if layers > 1 else "Identity", cs, ["co"], **({"axis": 0} if layers > 1 else {}))
    state = [layers, 1, h]
    return g.model("decoder",
                   [io(input_name, INT64, [1, 1]), io("hi", FLOAT, state), io("ci", FLOAT, state)],
                   [io("dec", FLOAT, [1, 1, h]), io("ho", FLOAT, state), io("co", FLOAT, state)])


def joint_model(classes=len(PIECES) + 1, output_name="joint", rank=4):
    g = Graph()
    level = np.tanh(np.tanh(3.0))
    enc = g.op("Mul", ["enc", g.floats(10.0)])
    dec = g.op("Mul", ["dec", g.floats(20.0 / level)])
    hidden = g.op("Relu", [g.op("Sub", [enc, dec])])  # [1, 16, 1]
    flat = g.op("Reshape", [hidden, g.ints([1, TONE_D_MODEL])])
    select = np.zeros((TONE_D_MODEL, classes), dtype=np.float32)
    for k in range(min(len(PIECES), classes)):
        select[k, k] = 1.0
    bias = np.zeros(classes, dtype=np.float32)
    bias[min(len(PIECES), classes - 1)] = 5.0  # the blank's constant score
    logits = g.op("Add", [g.op("MatMul", [flat, g.const(select, "select")]), g.const(bias, "blank")])
    shape = [1, 1, 1, classes] if rank == 4 else [1, classes]
    g.op("Reshape", [logits, g.ints(shape)], [output_name])
    return g.model("joint",
                   [io("enc", FLOAT, [1, TONE_D_MODEL, 1]), io("dec", FLOAT, [1, TONE_PRED_HIDDEN, 1])],
                   [io(output_name, FLOAT, shape)])


def vad_model(kind="energy", state_shape=VAD_STATE):
    g = Graph()
    if kind == "energy" or kind == "fail":
        x = trigger_on_seven(g, "input", 2) if kind == "fail" else "input"
        window = g.op("Slice", [x, g.ints([VAD_CONTEXT]), g.ints([VAD_CONTEXT + VAD_WINDOW]), g.ints([1])])
        energy = g.op("ReduceMean", [g.op("Mul", [window, window])], axes=[1], keepdims=1)
        level = g.op("Log", [g.op("Add", [energy, g.floats(1e-10)])])
        g.op("Sigmoid", [g.op("Mul", [g.op("Add", [level, g.floats(8.0)]), g.floats(2.0)])], ["output"])
        g.op("Identity", ["state"], ["stateN"])
    elif kind == "context":
        g.op("Slice", ["input", g.ints([0, 0]), g.ints([1, 1]), g.ints([0, 1])], ["output"])
        g.op("Identity", ["state"], ["stateN"])
    elif kind == "state":
        first = g.op("Slice", [g.op("Reshape", ["state", g.ints([-1])]), g.ints([0]), g.ints([1]), g.ints([0])])
        g.op("Reshape", [first, g.ints([1, 1])], ["output"])
        g.op("Add", ["state", g.floats(1.0)], ["stateN"])
    return g.model("vad",
                   [io("input", FLOAT, [1, VAD_CONTEXT + VAD_WINDOW]), io("state", FLOAT, state_shape),
                    io("sr", INT64, [])],
                   [io("output", FLOAT, [1, 1]), io("stateN", FLOAT, state_shape)])


def counter_decoder():
    g = Graph()
    h = 4
    g.op("Add", ["hi", g.floats(1.0)], ["ho"])
    g.op("Identity", ["ci"], ["co"])
    layer0 = g.op("Slice", ["ho", g.ints([0]), g.ints([1]), g.ints([0])])
    g.op("Reshape", [layer0, g.ints([1, 1, h])], ["dec"])
    return g.model("decoder",
                   [io("x", INT64, [1, 1]), io("hi", FLOAT, [1, 1, h]), io("ci", FLOAT, [1, 1, h])],
                   [io("dec", FLOAT, [1, 1, h]), io("ho", FLOAT, [1, 1, h]), io("co", FLOAT, [1, 1, h])])


def counter_joint():
    g = Graph()
    classes = 5
    first = g.op("Slice", [g.op("Reshape", ["dec", g.ints([-1])]), g.ints([0]), g.ints([1]), g.ints([0])])
    diff = g.op("Sub", [g.floats(np.arange(classes)), first])
    score = g.op("Neg", [g.op("Mul", [diff, diff])])
    g.op("Reshape", [score, g.ints([1, 1, 1, classes])], ["joint"])
    return g.model("joint", [io("enc", FLOAT, [1, 4, 1]), io("dec", FLOAT, [1, 4, 1])],
                   [io("joint", FLOAT, [1, 1, 1, classes])])


# ---- description files ----

def tone_model_json(**changes):
    config = {
        "schema": 1,
        "modelName": "tone-rnnt-test",
        "displayName": "Tone RNN-T (test)",
        "sampleRate": SR,
        "preprocessor": {"nMels": N_MELS, "nFft": N_FFT, "winLength": N_FFT, "hopLength": HOP, "center": False},
        "encoder": {"dModel": TONE_D_MODEL, "nLayers": 2, "subsamplingFactor": 4},
        "decoder": {"predHidden": TONE_PRED_HIDDEN, "predRnnLayers": 1},
        "joint": {"jointHidden": TONE_D_MODEL, "numClasses": len(PIECES) + 1},
        "vocabSize": len(PIECES),
        "blankId": len(PIECES),
        "unkId": UNK_ID,
        "maxSymbolsPerStep": 3,
        "vad": {"windowSamples": VAD_WINDOW, "contextSamples": VAD_CONTEXT, "stateShape": VAD_STATE,
                "threshold": 0.5, "negThreshold": 0.35, "minSpeechSamples": 4000, "minSilenceSamples": 1600,
                "speechPadSamples": 480},
        "longform": {"maxChunkSamples": 352000, "padSamples": 1600, "minSamples": 240000,
                     "newChunkThresholdSamples": 3200, "minTotalSpeechSamples": 8000},
    }
    for path, value in changes.items():
        node = config
        keys = path.split(".")
        for key in keys[:-1]:
            node = node[key]
        node[keys[-1]] = value
    return config


def vocab_json(pieces=PIECES, unk_id=UNK_ID):
    return {"pieces": pieces, "unkId": unk_id, "unkSurface": "\u2047", "spaceSymbol": SPACE}


def write_bytes(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def write_set(root, name, files, vad_tag="energy-stub"):
    """files: file name -> ONNX model or JSON-able dict. MANIFEST.json comes last."""
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    entries = []
    for file_name, content in files.items():
        if isinstance(content, onnx.ModelProto):
            data = content.SerializeToString()
        else:
            data = (json.dumps(content, ensure_ascii=False, indent=2) + "\n").encode("utf-8")
        write_bytes(os.path.join(folder, file_name), data)
        entries.append({"name": file_name, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
    manifest = {"schema": 1, "model": name, "files": entries,
                "provenance": {"gigaam": {"commit": "synthetic", "modelName": "tone-rnnt"},
                               "silero_vad": {"tag": vad_tag}}}
    write_bytes(os.path.join(folder, "MANIFEST.json"),
                (json.dumps(manifest, indent=2) + "\n").encode("utf-8"))


def tone_files(**replace):
    files = {
        "features.onnx": features_model(),
        "encoder.onnx": encoder_model(),
        "decoder.onnx": decoder_model(),
        "joint.onnx": joint_model(),
        "silero_vad.onnx": vad_model(),
        "model.json": tone_model_json(),
        "vocab.json": vocab_json(),
    }
    files.update(replace)
    return files


def write_tone_sets(root):
    check_token_frequencies()
    write_set(root, "tone", tone_files())
    write_set(root, "tone-2layer", tone_files(**{"decoder.onnx": decoder_model(layers=2),
                                                 "model.json": tone_model_json(**{"decoder.predRnnLayers": 2})}))
    write_set(root, "fail-features", tone_files(**{"features.onnx": features_model(fail=True)}))
    write_set(root, "fail-encoder", tone_files(**{"encoder.onnx": encoder_model(fail=True)}))
    write_set(root, "fail-vad", tone_files(**{"silero_vad.onnx": vad_model("fail")}))
    write_set(root, "counter", {
        "decoder.onnx": counter_decoder(),
        "joint.onnx": counter_joint(),
        "model.json": tone_model_json(**{"encoder.dModel": 4, "decoder.predHidden": 4, "joint.numClasses": 5,
                                         "vocabSize": 4, "blankId": 4, "unkId": 3, "maxSymbolsPerStep": 2}),
        "vocab.json": vocab_json(pieces=["a", "b", "c", "d"], unk_id=3),
    })
    write_set(root, "mismatch-center", tone_files(**{"model.json": tone_model_json(**{"preprocessor.center": True})}))
    write_set(root, "mismatch-dmodel", tone_files(**{"encoder.onnx": encoder_model(d_model=8, dynamic_d=True)}))
    write_set(root, "mismatch-encoded-len-over", tone_files(**{"encoder.onnx": encoder_model(len_mode="over")}))
    write_set(root, "mismatch-encoded-len-empty", tone_files(**{"encoder.onnx": encoder_model(len_mode="empty")}))
    write_set(root, "mismatch-joint-output-name", tone_files(**{"joint.onnx": joint_model(output_name="logits")}))
    write_set(root, "mismatch-decoder-input-name", tone_files(**{"decoder.onnx": decoder_model(input_name="y")}))
    write_set(root, "mismatch-encoded-len-type",
              tone_files(**{"encoder.onnx": encoder_model(len_type=TensorProto.INT32)}))
    write_set(root, "mismatch-joint-rank", tone_files(**{"joint.onnx": joint_model(rank=2)}))
    write_set(root, "mismatch-joint-classes", tone_files(**{"joint.onnx": joint_model(classes=len(PIECES))}))
    write_set(root, "mismatch-vad-state-rank", tone_files(**{"silero_vad.onnx": vad_model(state_shape=[2, 128])}))
    probes = os.path.join(root, "probes")
    os.makedirs(probes, exist_ok=True)
    write_bytes(os.path.join(probes, "context_probe.onnx"), vad_model("context").SerializeToString())
    write_bytes(os.path.join(probes, "state_probe.onnx"), vad_model("state").SerializeToString())

    audio = os.path.join(root, "audio")
    os.makedirs(audio, exist_ok=True)
    samples, _ = tone_audio.phrase_audio([SELF_TEST_TOKENS])
    tone_audio.write_wav(os.path.join(audio, "self_test.wav"), samples)
    assert decode_text(SELF_TEST_TOKENS) == SELF_TEST_TEXT


def decode_text(tokens):
    text = "".join(PIECES[t] for t in tokens).replace(SPACE, " ")
    return text[1:] if text.startswith(" ") else text


# ---- bulk set ----

def bulk_files(layers, seed=1):
    rng = np.random.default_rng(seed)
    d_model, pred, pieces = 768, 320, 35
    classes = pieces + 1

    def weight(*shape):
        return (rng.standard_normal(shape) / np.sqrt(shape[0])).astype(np.float32)

    g = Graph()
    # Subsampling by 4: a strided convolution over the mel bands.
    sub = (rng.standard_normal((d_model, N_MELS, 4)) / np.sqrt(4 * N_MELS)).astype(np.float32)
    x = g.op("Conv", ["audio_signal", g.const(sub, "sub")], strides=[4])
    x = g.op("Transpose", [x], perm=[0, 2, 1])  # [1, T, D]
    for _ in range(layers):
        q = g.op("MatMul", [x, g.const(weight(d_model, d_model), "wq")])
        k = g.op("MatMul", [x, g.const(weight(d_model, d_model), "wk")])
        v = g.op("MatMul", [x, g.const(weight(d_model, d_model), "wv")])
        scores = g.op("MatMul", [q, g.op("Transpose", [k], perm=[0, 2, 1])])
        attention = g.op("Softmax", [g.op("Mul", [scores, g.floats(1.0 / np.sqrt(d_model))])], axis=-1)
        mixed = g.op("MatMul", [g.op("MatMul", [attention, v]), g.const(weight(d_model, d_model), "wo")])
        x = g.op("LayerNormalization", [g.op("Add", [x, mixed]), g.floats(np.ones(d_model)),
                                        g.floats(np.zeros(d_model))], axis=-1)
        hidden = g.op("Relu", [g.op("MatMul", [x, g.const(weight(d_model, 4 * d_model), "ff1")])])
        ff = g.op("MatMul", [hidden, g.const(weight(4 * d_model, d_model), "ff2")])
        x = g.op("LayerNormalization", [g.op("Add", [x, ff]), g.floats(np.ones(d_model)),
                                        g.floats(np.zeros(d_model))], axis=-1)
    g.op("Transpose", [x], ["encoded"], perm=[0, 2, 1])
    length = "length"
    length = g.op("Add", [g.op("Div", [g.op("Sub", [length, g.ints([4])]), g.ints([4])]), g.ints([1])])
    g.op("Identity", [length], ["encoded_len"])
    encoder = g.model("encoder", [io("audio_signal", FLOAT, [1, N_MELS, "F"]), io("length", INT64, [1])],
                      [io("encoded", FLOAT, [1, d_model, "T"]), io("encoded_len", INT64, [1])])

    g = Graph()
    emb = g.op("Gather", [g.const(weight(classes, pred), "embedding"), "x"], axis=0)
    y, yh, yc = g.op("LSTM", [emb, g.const(weight(1, 4 * pred, pred), "W"), g.const(weight(1, 4 * pred, pred), "R"),
                              g.const(np.zeros((1, 8 * pred), dtype=np.float32), "B"), "", "hi", "ci"],
                     n_out=3, hidden_size=pred)
    g.op("Reshape", [y, g.ints([1, 1, pred])], ["dec"])
    g.op("Identity", [yh], ["ho"])
    g.op("Identity", [yc], ["co"])
    decoder = g.model("decoder", [io("x", INT64, [1, 1]), io("hi", FLOAT, [1, 1, pred]), io("ci", FLOAT, [1, 1, pred])],
                      [io("dec", FLOAT, [1, 1, pred]), io("ho", FLOAT, [1, 1, pred]), io("co", FLOAT, [1, 1, pred])])

    g = Graph()
    enc = g.op("MatMul", [g.op("Reshape", ["enc", g.ints([1, d_model])]), g.const(weight(d_model, pred), "we")])
    dec = g.op("MatMul", [g.op("Reshape", ["dec", g.ints([1, pred])]), g.const(weight(pred, pred), "wd")])
    hidden = g.op("Tanh", [g.op("Add", [enc, dec])])
    logits = g.op("MatMul", [hidden, g.const(weight(pred, classes), "wout")])
    g.op("Reshape", [logits, g.ints([1, 1, 1, classes])], ["joint"])
    joint = g.model("joint", [io("enc", FLOAT, [1, d_model, 1]), io("dec", FLOAT, [1, pred, 1])],
                    [io("joint", FLOAT, [1, 1, 1, classes])])

    pieces_list = [SPACE + f"w{i}" for i in range(pieces - 1)] + ["\u2047"]
    return {
        "features.onnx": features_model(),
        "encoder.onnx": encoder,
        "decoder.onnx": decoder,
        "joint.onnx": joint,
        "silero_vad.onnx": vad_model(),
        "model.json": tone_model_json(**{"modelName": "bulk-rnnt", "displayName": "Bulk RNN-T (benchmark)",
                                         "encoder.dModel": d_model, "encoder.nLayers": layers,
                                         "decoder.predHidden": pred, "joint.jointHidden": pred,
                                         "joint.numClasses": classes, "vocabSize": pieces, "blankId": pieces,
                                         "unkId": pieces - 1}),
        "vocab.json": vocab_json(pieces=pieces_list, unk_id=pieces - 1),
    }


def with_voice_activity_model(files, path):
    """The bulk set with the voice-activity model at `path` (the pinned Silero model) in place of
    the energy detector, so that voice activity costs what it costs in a real set."""
    files = dict(files)
    files["silero_vad.onnx"] = onnx.load(path)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--bulk", action="store_true")
    parser.add_argument("--bulk-layers", type=int, default=16)
    parser.add_argument("--bulk-vad", help="voice-activity model for the bulk set (default: the energy detector)")
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    if args.bulk:
        files = bulk_files(args.bulk_layers)
        if args.bulk_vad:
            files = with_voice_activity_model(files, args.bulk_vad)
        write_set(args.output, "bulk", files, vad_tag="v5" if args.bulk_vad else "energy-stub")
    else:
        write_tone_sets(args.output)


if __name__ == "__main__":
    main()
