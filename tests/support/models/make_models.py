"""Builds tiny ONNX models for the speech tests from a JSON list of requests.

Usage: make_models.py SPEC.json   (each entry: {"kind": ..., "path": ..., ...})
The models have the input and output names, types and ranks of the real ones, and compute
something simple and known, so the program's feature, tensor and decoding code can be checked.
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


ANY3 = ["d0", "d1", "d2"]


def save(graph, path):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, path)


def indic_encoder(model):
    # outputs = mean over the 80 bands + 0 * length: [1, 1, T]
    out = model.get("output", "outputs")
    nodes = [
        helper.make_node("ReduceMean", ["audio_signal"], ["mean"], axes=[1], keepdims=1),
        helper.make_node("Cast", ["length"], ["len_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["len_f", "zero"], ["len_zero"]),
        helper.make_node("Add", ["mean", "len_zero"], [out]),
    ]
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, [1, 80, "T"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info(out, TensorProto.FLOAT, ANY3)],
        [numpy_helper.from_array(np.zeros([1], np.float32), "zero")])
    save(graph, model["path"])


def indic_decoder(model):
    # logprobs = a fixed score table + 0 * sum(encoder_output)
    out = model.get("output", "logprobs")
    # JSON has no NaN: null stands for it.
    def nan_for_null(v):
        return [nan_for_null(x) for x in v] if isinstance(v, list) else (float("nan") if v is None else v)
    table = np.array(nan_for_null(model["table"]), dtype=np.float32)
    nodes = [
        helper.make_node("ReduceSum", ["encoder_output"], ["total"], keepdims=0),
        helper.make_node("Mul", ["total", "zero"], ["nothing"]),
        helper.make_node("Add", ["table", "nothing"], [out]),
    ]
    graph = helper.make_graph(
        nodes, "ctc",
        [helper.make_tensor_value_info("encoder_output", TensorProto.FLOAT, ANY3)],
        [helper.make_tensor_value_info(out, TensorProto.FLOAT, ["d%d" % i for i in range(table.ndim)])],
        [numpy_helper.from_array(table, "table"), numpy_helper.from_array(np.zeros([], np.float32), "zero")])
    save(graph, model["path"])


def whisper_encoder(model):
    # last_hidden_state [1, frames/2, d]: the mean of the mel bands, repeated over d.
    d = model.get("width", 4)
    nodes = [
        helper.make_node("ReduceMean", ["input_features"], ["mean"], axes=[1], keepdims=1),  # [1,1,3000]
        helper.make_node("Transpose", ["mean"], ["column"], perm=[0, 2, 1]),  # [1,3000,1]
        helper.make_node("Slice", ["column", "starts", "ends", "axes", "steps"], ["half"]),  # [1,1500,1]
        helper.make_node("Expand", ["half", "shape"], [model.get("output", "last_hidden_state")]),
    ]
    graph = helper.make_graph(
        nodes, "whisper_encoder",
        [helper.make_tensor_value_info("input_features", TensorProto.FLOAT, [1, model.get("mels", 80), 3000])],
        [helper.make_tensor_value_info(model.get("output", "last_hidden_state"), TensorProto.FLOAT, ANY3)],
        [numpy_helper.from_array(np.array([0], np.int64), "starts"),
         numpy_helper.from_array(np.array([3000], np.int64), "ends"),
         numpy_helper.from_array(np.array([1], np.int64), "axes"),
         numpy_helper.from_array(np.array([2], np.int64), "steps"),
         numpy_helper.from_array(np.array([1, 1500, d], np.int64), "shape")])
    save(graph, model["path"])


def whisper_decoder(model):
    # A merged decoder with one layer, one head of size 1, as the export's: a first branch that
    # reads the audio and a cache branch that reads the keys and values of earlier runs.
    # logits [1, n, V]: row `next[token]` for every input token, so the next token is a fixed
    # function of the current one. "loud_bonus" is added when the audio had energy (its largest
    # value is above 0), "quiet_bonus" when it had none: the first branch looks at the encoder's
    # output, the cache branch at the cross-attention keys of the first run. Like the export, the
    # cache branch answers placeholders (-1) for the cross-attention keys and values, so a program
    # that feeds those back hears silence.
    nxt = np.array(model["next"], dtype=np.float32)  # [V, V] scores
    v = nxt.shape[1]
    loud_bonus = np.array(model.get("loud_bonus", [0.0] * v), dtype=np.float32)
    quiet_bonus = np.array(model.get("quiet_bonus", [0.0] * v), dtype=np.float32)
    logits = model.get("output", "logits")
    f = TensorProto.FLOAT
    outer = [
        helper.make_node("Gather", ["next", "input_ids"], ["rows"], axis=0),  # [1, n, V]
        helper.make_node("Cast", ["input_ids"], ["ids_f"], to=f),
        helper.make_node("Unsqueeze", ["ids_f", "axes_13"], ["new_kv"]),  # [1, 1, n, 1]
    ]

    def scored(prefix, source):
        # logits = rows + loud * loud_bonus + (1 - loud) * quiet_bonus, loud = max(source) > 0
        return [
            helper.make_node("ReduceMax", [source], [prefix + "peak"], keepdims=0),
            helper.make_node("Greater", [prefix + "peak", "zero"], [prefix + "loud"]),
            helper.make_node("Cast", [prefix + "loud"], [prefix + "loud_f"], to=f),
            helper.make_node("Sub", ["one", prefix + "loud_f"], [prefix + "quiet_f"]),
            helper.make_node("Mul", ["loud_bonus", prefix + "loud_f"], [prefix + "lb"]),
            helper.make_node("Mul", ["quiet_bonus", prefix + "quiet_f"], [prefix + "qb"]),
            helper.make_node("Add", ["rows", prefix + "lb"], [prefix + "r1"]),
            helper.make_node("Add", [prefix + "r1", prefix + "qb"], [prefix + "logits"]),
        ]

    outs = ["logits", "dk", "dv", "ek", "ev"]

    def branch_outputs(prefix):
        return [helper.make_tensor_value_info(prefix + o, f, None) for o in outs]

    cached = helper.make_graph(
        scored("c_", "past_key_values.0.encoder.key") + [
            helper.make_node("Concat", ["past_key_values.0.decoder.key", "new_kv"], ["c_dk"], axis=2),
            helper.make_node("Concat", ["past_key_values.0.decoder.value", "new_kv"], ["c_dv"], axis=2),
            helper.make_node("Identity", ["placeholder"], ["c_ek"]),
            helper.make_node("Identity", ["placeholder"], ["c_ev"]),
        ], "with_past", [], branch_outputs("c_"))
    first = helper.make_graph(
        scored("f_", "encoder_hidden_states") + [
            helper.make_node("Identity", ["new_kv"], ["f_dk"]),
            helper.make_node("Identity", ["new_kv"], ["f_dv"]),
            helper.make_node("ReduceMax", ["encoder_hidden_states"], ["f_frames"], axes=[2], keepdims=1),
            helper.make_node("Unsqueeze", ["f_frames", "axes_0"], ["f_ek"]),  # [1, 1, 1500, 1]
            helper.make_node("Identity", ["f_ek"], ["f_ev"]),
        ], "without_past", [], branch_outputs("f_"))
    names = [logits, "present.0.decoder.key", "present.0.decoder.value", "present.0.encoder.key",
             "present.0.encoder.value"]
    nodes = outer + [helper.make_node("If", ["use_cache_branch"], names, then_branch=cached, else_branch=first)]
    kv = lambda name, seq: helper.make_tensor_value_info(name, f, [1, 1, seq, 1])
    graph = helper.make_graph(
        nodes, "whisper_decoder",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
         helper.make_tensor_value_info("encoder_hidden_states", f, [1, 1500, "d"]),
         kv("past_key_values.0.decoder.key", "p"), kv("past_key_values.0.decoder.value", "p"),
         kv("past_key_values.0.encoder.key", "e"), kv("past_key_values.0.encoder.value", "e"),
         helper.make_tensor_value_info("use_cache_branch", TensorProto.BOOL, [1])],
        [helper.make_tensor_value_info(logits, f, ANY3)] +
        [helper.make_tensor_value_info(n, f, ["a", "b", "c", "e"]) for n in names[1:]],
        [numpy_helper.from_array(nxt, "next"), numpy_helper.from_array(np.zeros([], np.float32), "zero"),
         numpy_helper.from_array(np.ones([], np.float32), "one"),
         numpy_helper.from_array(loud_bonus, "loud_bonus"), numpy_helper.from_array(quiet_bonus, "quiet_bonus"),
         numpy_helper.from_array(np.full([1, 1, 1, 1], -1.0, np.float32), "placeholder"),
         numpy_helper.from_array(np.array([1, 3], np.int64), "axes_13"),
         numpy_helper.from_array(np.array([0], np.int64), "axes_0")])
    save(graph, model["path"])


KINDS = {
    "indic-encoder": indic_encoder,
    "indic-decoder": indic_decoder,
    "whisper-encoder": whisper_encoder,
    "whisper-decoder": whisper_decoder,
}

if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        for entry in json.load(f):
            KINDS[entry["kind"]](entry)
