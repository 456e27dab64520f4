#!/usr/bin/python3
"""Writes the small ONNX models that the classifier tests load.

Run with Debian's python3-onnx:  /usr/bin/python3 make_models.py
Every model takes one float input "x" of shape [1, 14] (except where the
fixture is about a wrong input) and is saved beside this script.
"""
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
OPSET = [helper.make_opsetid("", 13)]


def save(name, graph):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="pelagrin-testdata")
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(HERE, name))


def x_input(width=14, batch=1):
    return helper.make_tensor_value_info("x", TensorProto.FLOAT, [batch, width])


def constant_row(name, values, width=14, out_dims=None):
    """y = x · 0 + values: a [1, len(values)] output that ignores x."""
    w = numpy_helper.from_array(np.zeros((width, len(values)), np.float32), "w")
    b = numpy_helper.from_array(np.array([values], np.float32), "b")
    nodes = [helper.make_node("MatMul", ["x", "w"], ["xw"]),
             helper.make_node("Add", ["xw", "b"], [name])]
    out = helper.make_tensor_value_info(name, TensorProto.FLOAT,
                                        out_dims or [1, len(values)])
    return nodes, [w, b], out


# A constant probability; the output's first dimension is free ("N" reads as
# -1; the input's is free too, so that the runtime cannot fix it).
nodes, inits, out = constant_row("p", [0.25], out_dims=["N", 1])
save("constant.onnx", helper.make_graph(nodes, "constant", [x_input(batch="N")], [out], inits))

# Two outputs, the probability second: an int64 label and [1, 2] class
# probabilities, the way classifier converters write them.
nodes, inits, probs = constant_row("probabilities", [0.3, 0.7])
label_init = numpy_helper.from_array(np.array([1], np.int64), "one_label")
nodes.append(helper.make_node("Identity", ["one_label"], ["label"]))
label = helper.make_tensor_value_info("label", TensorProto.INT64, [1])
save("two_outputs.onnx",
     helper.make_graph(nodes, "two_outputs", [x_input()], [label, probs], inits + [label_init]))

# One output of three values: the last is the result.
nodes, inits, out = constant_row("scores", [0.1, 0.2, 0.9])
save("three_values.onnx", helper.make_graph(nodes, "three_values", [x_input()], [out], inits))

# Feature k passed through: y = reshape(x[:, k], [-1]), an output of shape
# ["N"] (a free dimension).
for k in range(14):
    idx = numpy_helper.from_array(np.array([k], np.int64), "k")
    flat = numpy_helper.from_array(np.array([-1], np.int64), "flat")
    nodes = [helper.make_node("Gather", ["x", "k"], ["column"], axis=1),
             helper.make_node("Reshape", ["column", "flat"], ["y"])]
    out = helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N"])
    save("feature_%02d.onnx" % k,
         helper.make_graph(nodes, "feature_%d" % k, [x_input(batch="N")], [out], [idx, flat]))

# A wrong input shape: [1, 10].
nodes, inits, out = constant_row("p", [0.5], width=10)
save("wrong_input.onnx", helper.make_graph(nodes, "wrong_input", [x_input(10)], [out], inits))

# No inputs: a constant output only.
c = numpy_helper.from_array(np.array([[0.5]], np.float32), "c")
nodes = [helper.make_node("Identity", ["c"], ["p"])]
out = helper.make_tensor_value_info("p", TensorProto.FLOAT, [1, 1])
save("no_inputs.onnx", helper.make_graph(nodes, "no_inputs", [], [out], [c]))

# No outputs: the input is consumed by a node whose result is not an output.
nodes = [helper.make_node("Identity", ["x"], ["unused"])]
graph = helper.make_graph(nodes, "no_outputs", [x_input()], [], [])
model = helper.make_model(graph, opset_imports=OPSET, producer_name="pelagrin-testdata")
model.ir_version = 7
onnx.save(model, os.path.join(HERE, "no_outputs.onnx"))  # the checker refuses it

# NaN and infinite outputs.
nodes, inits, out = constant_row("p", [float("nan")])
save("nan.onnx", helper.make_graph(nodes, "nan", [x_input()], [out], inits))
nodes, inits, out = constant_row("p", [float("inf")])
save("inf.onnx", helper.make_graph(nodes, "inf", [x_input()], [out], inits))

# Bytes that are not a model.
with open(os.path.join(HERE, "not_a_model.onnx"), "wb") as f:
    f.write(b"this is not an ONNX model\n" + bytes(range(256)))
