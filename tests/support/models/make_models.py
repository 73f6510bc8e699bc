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
    # logits [1, n, V]: row `next[token]` for every input token, so the next token is a fixed
    # function of the current one; 0 * sum(encoder_hidden_states) keeps the audio an input.
    # "loud_bonus" adds a bonus row when the audio had any energy (the encoder's largest value is
    # above 0), so the detected language can follow the audio.
    nxt = np.array(model["next"], dtype=np.float32)  # [V, V] scores
    bonus = np.array(model.get("loud_bonus", [0.0] * nxt.shape[1]), dtype=np.float32)
    nodes = [
        helper.make_node("Gather", ["next", "input_ids"], ["rows"], axis=0),  # [1, n, V]
        helper.make_node("ReduceSum", ["encoder_hidden_states"], ["total"], keepdims=0),
        helper.make_node("Mul", ["total", "zero"], ["nothing"]),
        helper.make_node("ReduceMax", ["encoder_hidden_states"], ["peak"], keepdims=0),
        helper.make_node("Greater", ["peak", "zero"], ["loud"]),
        helper.make_node("Cast", ["loud"], ["loud_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["bonus", "loud_f"], ["bonus_now"]),
        helper.make_node("Add", ["rows", "nothing"], ["plain"]),
        helper.make_node("Add", ["plain", "bonus_now"], [model.get("output", "logits")]),
    ]
    graph = helper.make_graph(
        nodes, "whisper_decoder",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
         helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, 1500, "d"])],
        [helper.make_tensor_value_info(model.get("output", "logits"), TensorProto.FLOAT, ANY3)],
        [numpy_helper.from_array(nxt, "next"), numpy_helper.from_array(np.zeros([], np.float32), "zero"),
         numpy_helper.from_array(bonus, "bonus")])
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
