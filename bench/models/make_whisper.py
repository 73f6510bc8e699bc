"""Builds a Whisper export with random weights and the dimensions of large-v3 turbo, for timing.

Usage: make_whisper.py FOLDER
Writes FOLDER/onnx/encoder_model_quantized.onnx, FOLDER/onnx/decoder_model_merged_quantized.onnx
and FOLDER/tokenizer.json, laid out as the published export: weights quantized to 8 bits and
multiplied with MatMulInteger, a merged decoder whose cache branch reads the keys and values of
earlier runs and answers placeholders for the cross-attention ones. The end-of-text token is
scored far down, so every decoding runs its full length.
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

MELS, D, HEADS, FFN = 128, 1280, 20, 5120
ENCODER_LAYERS, DECODER_LAYERS = 32, 4
FRAMES, VOCAB, MAX_TOKENS = 1500, 51866, 448
HEAD = D // HEADS
EOT = 50257
F = TensorProto.FLOAT
rng = np.random.default_rng(1)


class Graph:
    def __init__(self):
        self.nodes, self.inits, self.count = [], [], 0

    def name(self, base):
        self.count += 1
        return "%s_%d" % (base, self.count)

    def const(self, array, base="c"):
        n = self.name(base)
        self.inits.append(numpy_helper.from_array(array, n))
        return n

    def op(self, kind, inputs, base=None, **attrs):
        out = self.name(base or kind.lower())
        self.nodes.append(helper.make_node(kind, inputs, [out], **attrs))
        return out


def linear(g, x, w_in, w_out, bias=True, weight=None):
    # Dynamic quantization as the export has it: activations to uint8 per call, int8 weights.
    # A weight shared by both branches of the merged decoder comes by name, from the outer graph.
    wq = weight if weight is not None else g.const(rng.integers(-127, 128, size=(w_in, w_out), dtype=np.int8), "w")
    wscale = np.float32(0.02 / 127 / np.sqrt(w_in / 64))
    xq, xs, xz = [g.name("dq") for _ in range(3)]
    g.nodes.append(helper.make_node("DynamicQuantizeLinear", [x], [xq, xs, xz]))
    acc = g.op("MatMulInteger", [xq, wq, xz, g.const(np.zeros([], np.int8), "wz")])
    y = g.op("Mul", [g.op("Cast", [acc], to=F), g.op("Mul", [xs, g.const(np.array(wscale))])])
    if bias:
        y = g.op("Add", [y, g.const(np.zeros(w_out, np.float32), "b")])
    return y


def norm(g, x):
    return g.op("LayerNormalization", [x, g.const(np.ones(D, np.float32), "ln_g"),
                                       g.const(np.zeros(D, np.float32), "ln_b")], axis=-1)


def gelu(g, x):
    e = g.op("Erf", [g.op("Div", [x, g.const(np.array(np.sqrt(2.0), np.float32))])])
    return g.op("Mul", [g.op("Mul", [x, g.const(np.array(0.5, np.float32))]),
                        g.op("Add", [e, g.const(np.array(1.0, np.float32))])])


def heads(g, x):  # [1, n, D] -> [1, H, n, HEAD]
    r = g.op("Reshape", [x, g.const(np.array([1, -1, HEADS, HEAD], np.int64))])
    return g.op("Transpose", [r], perm=[0, 2, 1, 3])


def attend(g, q, k, v, mask=None):
    scores = g.op("Mul", [g.op("MatMul", [q, g.op("Transpose", [k], perm=[0, 1, 3, 2])]),
                          g.const(np.array(1 / np.sqrt(HEAD), np.float32))])
    if mask is not None:
        scores = g.op("Add", [scores, mask])
    out = g.op("MatMul", [g.op("Softmax", [scores], axis=-1), v])
    t = g.op("Transpose", [out], perm=[0, 2, 1, 3])
    return g.op("Reshape", [t, g.const(np.array([1, -1, D], np.int64))])


def ffn(g, x):
    return linear(g, gelu(g, linear(g, norm(g, x), D, FFN)), FFN, D)


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    os.makedirs(os.path.dirname(path), exist_ok=True)
    onnx.save(model, path)


def encoder(path):
    g = Graph()
    conv1 = g.const((rng.standard_normal((D, MELS, 3)) * 0.02).astype(np.float32), "conv1")
    conv2 = g.const((rng.standard_normal((D, D, 3)) * 0.02).astype(np.float32), "conv2")
    x = gelu(g, g.op("Conv", ["input_features", conv1], pads=[1, 1], kernel_shape=[3]))
    x = gelu(g, g.op("Conv", [x, conv2], pads=[1, 1], strides=[2], kernel_shape=[3]))
    x = g.op("Transpose", [x], perm=[0, 2, 1])
    x = g.op("Add", [x, g.const((rng.standard_normal((FRAMES, D)) * 0.02).astype(np.float32), "pos")])
    for _ in range(ENCODER_LAYERS):
        h = norm(g, x)
        a = attend(g, heads(g, linear(g, h, D, D)), heads(g, linear(g, h, D, D, bias=False)),
                   heads(g, linear(g, h, D, D)))
        x = g.op("Add", [x, linear(g, a, D, D)])
        x = g.op("Add", [x, ffn(g, x)])
    g.nodes.append(helper.make_node("LayerNormalization", [x, g.const(np.ones(D, np.float32)),
                                                           g.const(np.zeros(D, np.float32))],
                                    ["last_hidden_state"], axis=-1))
    graph = helper.make_graph(g.nodes, "encoder",
                              [helper.make_tensor_value_info("input_features", F, [1, MELS, 3000])],
                              [helper.make_tensor_value_info("last_hidden_state", F, [1, FRAMES, D])], g.inits)
    save(graph, path)


def decoder(path):
    g = Graph()  # the weights both branches read
    embed = (rng.standard_normal((VOCAB, D)) * 0.02).astype(np.float32)
    embed_name = g.const(embed, "embed")
    out_weight = g.const(rng.integers(-127, 128, size=(D, VOCAB), dtype=np.int8), "out")
    out_bias = np.zeros(VOCAB, np.float32)
    out_bias[EOT] = -1e4
    positions = g.const((rng.standard_normal((MAX_TOKENS, D)) * 0.02).astype(np.float32), "positions")
    layers = []
    for _ in range(DECODER_LAYERS):
        layers.append({k: g.const(rng.integers(-127, 128, size=(a, b), dtype=np.int8), "w")
                       for k, (a, b) in {"q": (D, D), "k": (D, D), "v": (D, D), "o": (D, D),
                                         "cq": (D, D), "ck": (D, D), "cv": (D, D), "co": (D, D),
                                         "f1": (D, FFN), "f2": (FFN, D)}.items()})

    def body(cached):
        b = Graph()
        b.count = 100000 if cached else 200000
        b.inits = []
        tag = "c" if cached else "f"
        ids = "input_ids"
        n = b.op("Gather", [b.op("Shape", [ids]), b.const(np.array(1, np.int64))])
        past = (b.op("Gather", [b.op("Shape", ["past_key_values.0.decoder.key"]), b.const(np.array(2, np.int64))])
                if cached else b.const(np.array(0, np.int64)))
        total = b.op("Add", [past, n])
        pos = b.op("Range", [past, total, b.const(np.array(1, np.int64))])
        x = b.op("Add", [b.op("Gather", [embed_name, ids]), b.op("Gather", [positions, pos])])
        # Query i (at past + i) sees keys 0 ... past + i.
        qpos = b.op("Unsqueeze", [pos, b.const(np.array([1], np.int64))])
        kpos = b.op("Unsqueeze", [b.op("Range", [b.const(np.array(0, np.int64)), total,
                                                 b.const(np.array(1, np.int64))]),
                                  b.const(np.array([0], np.int64))])
        mask = b.op("Where", [b.op("Greater", [kpos, qpos]), b.const(np.array(-1e9, np.float32)),
                              b.const(np.array(0, np.float32))])
        outs = []
        for i, w in enumerate(layers):
            h = norm(b, x)
            k_new = heads(b, linear(b, h, D, D, bias=False, weight=w["k"]))
            v_new = heads(b, linear(b, h, D, D, weight=w["v"]))
            if cached:
                k = b.op("Concat", ["past_key_values.%d.decoder.key" % i, k_new], axis=2)
                v = b.op("Concat", ["past_key_values.%d.decoder.value" % i, v_new], axis=2)
                ek, ev = "past_key_values.%d.encoder.key" % i, "past_key_values.%d.encoder.value" % i
            else:
                k, v = k_new, v_new
                ek = heads(b, linear(b, "encoder_hidden_states", D, D, bias=False, weight=w["ck"]))
                ev = heads(b, linear(b, "encoder_hidden_states", D, D, weight=w["cv"]))
            a = attend(b, heads(b, linear(b, h, D, D, weight=w["q"])), k, v, mask)
            x = b.op("Add", [x, linear(b, a, D, D, weight=w["o"])])
            c = attend(b, heads(b, linear(b, norm(b, x), D, D, weight=w["cq"])), ek, ev)
            x = b.op("Add", [x, linear(b, c, D, D, weight=w["co"])])
            f = linear(b, gelu(b, linear(b, norm(b, x), D, FFN, weight=w["f1"])), FFN, D, weight=w["f2"])
            x = b.op("Add", [x, f])
            if cached:  # the export's placeholders for the cross-attention outputs
                ek = b.op("Identity", [b.const(np.zeros([1], np.float32), "placeholder")])
                ev = b.op("Identity", [b.const(np.zeros([1], np.float32), "placeholder")])
            outs += [b.op("Identity", [k]), b.op("Identity", [v]), b.op("Identity", [ek]), b.op("Identity", [ev])]
        logits = linear(b, norm(b, x), D, VOCAB, bias=False, weight=out_weight)
        logits = b.op("Add", [logits, b.const(out_bias, "out_bias")])
        outputs = [logits] + outs
        return helper.make_graph(b.nodes, tag, [], [helper.make_tensor_value_info(o, F, None) for o in outputs],
                                 b.inits)

    names = ["logits"]
    for i in range(DECODER_LAYERS):
        names += ["present.%d.%s" % (i, p) for p in ("decoder.key", "decoder.value", "encoder.key", "encoder.value")]
    g.nodes.append(helper.make_node("If", ["use_cache_branch"], names, then_branch=body(True),
                                    else_branch=body(False)))
    kv = lambda name, seq: helper.make_tensor_value_info(name, F, [1, HEADS, seq, HEAD])
    inputs = [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
              helper.make_tensor_value_info("encoder_hidden_states", F, [1, FRAMES, D])]
    for i in range(DECODER_LAYERS):
        inputs += [kv("past_key_values.%d.decoder.key" % i, "p"), kv("past_key_values.%d.decoder.value" % i, "p"),
                   kv("past_key_values.%d.encoder.key" % i, "e"), kv("past_key_values.%d.encoder.value" % i, "e")]
    inputs.append(helper.make_tensor_value_info("use_cache_branch", TensorProto.BOOL, [1]))
    outputs = [helper.make_tensor_value_info("logits", F, [1, "n", VOCAB])]
    outputs += [helper.make_tensor_value_info(nm, F, None) for nm in names[1:]]
    save(helper.make_graph(g.nodes, "decoder", inputs, outputs, g.inits), path)


def tokenizer(path):
    vocab = {"t%d" % i: i for i in range(EOT)}
    added = []
    letters = "abcdefghijklmnopqrstuvwxyz"
    languages = ["en"] + [a + b for a in letters for b in letters if a + b != "en"][:99]
    specials = ["<|endoftext|>", "<|startoftranscript|>"] + ["<|%s|>" % c for c in languages] + [
        "<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>"]
    specials += ["<|%.2f|>" % (i * 0.02) for i in range(1501)]
    for i, s in enumerate(specials):
        vocab[s] = EOT + i
        added.append({"id": EOT + i, "content": s, "special": True})
    assert EOT + len(specials) == VOCAB
    with open(path, "w") as f:
        json.dump({"model": {"type": "BPE", "vocab": vocab}, "added_tokens": added}, f)


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(os.path.join(folder, "onnx"), exist_ok=True)
    tokenizer(os.path.join(folder, "tokenizer.json"))
    decoder(os.path.join(folder, "onnx", "decoder_model_merged_quantized.onnx"))
    encoder(os.path.join(folder, "onnx", "encoder_model_quantized.onnx"))
