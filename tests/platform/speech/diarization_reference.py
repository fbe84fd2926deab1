#!/usr/bin/python3
"""Builds tiny random diarization networks in PyTorch with the published checkpoints' layout and
parameter names, saves them as checkpoints, converts them with tools/convert-diarization, and writes
what PyTorch's forward pass gives on a generated clip, for the C++ test to compare with.

  diarization_reference.py CONVERTER OUTPUT_DIR

Writes segmentation.gguf, embedding.gguf and, as raw little-endian float32:
  windows.f32     two 10-second windows of the clip
  scores.f32      the segmentation network's log-probabilities, (2, frames, 7)
  weights.f32     three weightings of the first window's frames, (3, frames)
  embeddings.f32  the embedding network's output for them, (3, dimension)
and mismatch.gguf, a segmentation network whose second linear layer does not fit the first.

The same two networks are exported to ONNX as the published exports were made (pyannote's model by
torch.onnx.export at opset 15 with sherpa-onnx's metadata; WeSpeaker's ResNet wrapped as WeSpeaker's
export_onnx.py wraps it, taking filter banks (batch, frames, bins) and a mean embedding away, at opset
14, its batch norms fused into the convolutions by the exporter):
  segmentation.onnx                the SincNet filters computed in the graph from their band edges
  segmentation-stored-filters.onnx the same with the filters stored as one weight
  embedding.onnx                   batch norms fused
  embedding-unfused.onnx           batch norms kept as nodes
  embeddings-onnx.f32              what the exported embedding network gives for the three weightings
and files that differ from that layout in one place each, for the loader's refusals:
  wrong-shape.onnx   the second linear layer's weight reshaped to (9, 8)
  wrong-op.onnx      a Relu in place of the first leaky ReLU
  wrong-name.onnx    the SincNet band edges under other names
  one-way-lstm.onnx  an LSTM layer that runs forward only
  wrong-stride.onnx  the embedding network's second stage without its halving
"""

import math
import subprocess
import sys
from pathlib import Path

import numpy as np
import onnx
import onnx.numpy_helper
import torch
import torch.nn as nn
import torch.nn.functional as F
import torchaudio

SAMPLE_RATE = 16000
WINDOW = 10 * SAMPLE_RATE


class Filterbank(nn.Module):
    """asteroid's ParamSincFB: learned low cut-offs and band widths, mel-spaced at the start."""

    def __init__(self, filters, taps):
        super().__init__()
        self.taps = taps
        low, high = 30.0, SAMPLE_RATE / 2 - 100.0
        mel = np.linspace(2595 * np.log10(1 + low / 700), 2595 * np.log10(1 + high / 700), filters // 2 + 1)
        hz = 700 * (10 ** (mel / 2595) - 1)
        self.low_hz_ = nn.Parameter(torch.tensor(hz[:-1] - 50.0, dtype=torch.float32).view(-1, 1))
        self.band_hz_ = nn.Parameter(torch.tensor(np.diff(hz) - 50.0, dtype=torch.float32).view(-1, 1))
        n_lin = torch.linspace(0, taps / 2 - 1, steps=int(taps / 2))
        self.register_buffer("window_", 0.54 - 0.46 * torch.cos(2 * math.pi * n_lin / taps))
        n = (taps - 1) / 2.0
        self.register_buffer("n_", 2 * math.pi * torch.arange(-n, 0).view(1, -1) / SAMPLE_RATE)

    def filters(self):
        low = 50.0 + torch.abs(self.low_hz_)
        high = torch.clamp(low + 50.0 + torch.abs(self.band_hz_), 50.0, SAMPLE_RATE / 2)
        band = (high - low)[:, 0]
        ft_low = torch.matmul(low, self.n_)
        ft_high = torch.matmul(high, self.n_)
        cos_left = ((torch.sin(ft_high) - torch.sin(ft_low)) / (self.n_ / 2)) * self.window_
        cos = torch.cat([cos_left, 2 * band.view(-1, 1), torch.flip(cos_left, dims=[1])], dim=1)
        sin_left = ((torch.cos(ft_low) - torch.cos(ft_high)) / (self.n_ / 2)) * self.window_
        sin = torch.cat([sin_left, torch.zeros_like(band.view(-1, 1)), -torch.flip(sin_left, dims=[1])], dim=1)
        return torch.cat([cos / (2 * band[:, None]), sin / (2 * band[:, None])], dim=0).view(-1, 1, self.taps)


class SincEncoder(nn.Module):
    def __init__(self, filters, taps, stride):
        super().__init__()
        self.filterbank = Filterbank(filters, taps)
        self.stride = stride

    def forward(self, x):
        return F.conv1d(x, self.filterbank.filters(), stride=self.stride)


class SincNet(nn.Module):
    def __init__(self, filters, channels):
        super().__init__()
        self.wav_norm1d = nn.InstanceNorm1d(1, affine=True)
        self.conv1d = nn.ModuleList([SincEncoder(filters, 251, 10), nn.Conv1d(filters, channels, 5),
                                     nn.Conv1d(channels, channels, 5)])
        self.pool1d = nn.ModuleList([nn.MaxPool1d(3, stride=3)] * 3)
        self.norm1d = nn.ModuleList([nn.InstanceNorm1d(filters, affine=True), nn.InstanceNorm1d(channels, affine=True),
                                     nn.InstanceNorm1d(channels, affine=True)])

    def forward(self, x):
        x = self.wav_norm1d(x)
        for c, (conv, pool, norm) in enumerate(zip(self.conv1d, self.pool1d, self.norm1d)):
            x = conv(x)
            if c == 0:
                x = torch.abs(x)
            x = F.leaky_relu(norm(pool(x)))
        return x


class PyanNet(nn.Module):
    def __init__(self, filters=8, channels=6, hidden=8, layers=4, width=8):
        super().__init__()
        self.sincnet = SincNet(filters, channels)
        self.lstm = nn.LSTM(channels, hidden, num_layers=layers, bidirectional=True, batch_first=True)
        self.linear = nn.ModuleList([nn.Linear(2 * hidden, width), nn.Linear(width, width)])
        self.classifier = nn.Linear(width, 7)

    def forward(self, waveforms):
        x = self.sincnet(waveforms)
        x, _ = self.lstm(x.transpose(1, 2))
        for linear in self.linear:
            x = F.leaky_relu(linear(x))
        return F.log_softmax(self.classifier(x), dim=-1)


class BasicBlock(nn.Module):
    def __init__(self, inputs, outputs, stride):
        super().__init__()
        self.conv1 = nn.Conv2d(inputs, outputs, 3, stride, 1, bias=False)
        self.bn1 = nn.BatchNorm2d(outputs)
        self.conv2 = nn.Conv2d(outputs, outputs, 3, 1, 1, bias=False)
        self.bn2 = nn.BatchNorm2d(outputs)
        self.shortcut = nn.Sequential()
        if stride != 1 or inputs != outputs:
            self.shortcut = nn.Sequential(nn.Conv2d(inputs, outputs, 1, stride, bias=False), nn.BatchNorm2d(outputs))

    def forward(self, x):
        out = F.relu(self.bn1(self.conv1(x)))
        out = self.bn2(self.conv2(out))
        return F.relu(out + self.shortcut(x))


class ResNet(nn.Module):
    """WeSpeaker's ResNet34 layout: blocks [3, 4, 6, 3], statistics pooling, one embedding layer."""

    def __init__(self, channels=4, bins=80, dimension=16):
        super().__init__()
        self.conv1 = nn.Conv2d(1, channels, 3, 1, 1, bias=False)
        self.bn1 = nn.BatchNorm2d(channels)
        stages, inputs = [], channels
        for stage, blocks in enumerate([3, 4, 6, 3]):
            outputs = channels << stage
            layer = []
            for block in range(blocks):
                layer.append(BasicBlock(inputs, outputs, 2 if block == 0 and stage > 0 else 1))
                inputs = outputs
            stages.append(nn.Sequential(*layer))
        self.layer1, self.layer2, self.layer3, self.layer4 = stages
        self.seg_1 = nn.Linear(2 * (channels << 3) * (bins // 8), dimension)

    def forward(self, banks, weights):
        x = banks.permute(0, 2, 1).unsqueeze(1)  # (1, bins, frames) as one channel
        x = F.relu(self.bn1(self.conv1(x)))
        x = self.layer4(self.layer3(self.layer2(self.layer1(x))))
        sequences = x.reshape(x.shape[0], -1, x.shape[-1])[0]  # (channels × bins', frames')
        weights = F.interpolate(weights.unsqueeze(0), size=sequences.shape[-1], mode="nearest")[0]
        stats = []
        for w in weights:  # pyannote's weighted statistics pooling
            v1 = w.sum() + 1e-8
            mean = (sequences * w).sum(dim=1) / v1
            v2 = (w * w).sum()
            var = (((sequences - mean[:, None]) ** 2) * w).sum(dim=1) / (v1 - v2 / v1 + 1e-8)
            stats.append(torch.cat([mean, torch.sqrt(var)]))
        return self.seg_1(torch.stack(stats))


class Metadata:
    """Stands for the pyannote objects a real checkpoint carries beside its weights."""

    def __init__(self):
        self.task = "segmentation"


class WeSpeakerResNet(nn.Module):
    """The ResNet as WeSpeaker runs it (its own statistics pooling over all frames, then the embedding
    layer) on filter banks (batch, frames, bins), with the same weights as `resnet`."""

    def __init__(self, resnet):
        super().__init__()
        self.resnet = resnet

    def forward(self, feats):
        n = self.resnet
        x = feats.permute(0, 2, 1).unsqueeze(1)
        x = F.relu(n.bn1(n.conv1(x)))
        x = n.layer4(n.layer3(n.layer2(n.layer1(x))))
        mean = x.mean(dim=-1)
        std = torch.sqrt(torch.var(x, dim=-1) + 1e-7)
        stats = torch.cat([mean.flatten(start_dim=1), std.flatten(start_dim=1)], dim=1)
        return torch.tensor(0.0), n.seg_1(stats)


class ExportedEmbedding(nn.Module):
    """WeSpeaker's export wrapper: the last output less a mean embedding."""

    def __init__(self, model, mean_vec):
        super().__init__()
        self.model = model
        self.register_buffer("mean_vec", mean_vec)

    def forward(self, feats):
        outputs = self.model(feats)
        embeds = outputs[-1] if isinstance(outputs, tuple) else outputs
        return embeds - self.mean_vec


def export_segmentation(model, path):
    torch.onnx.export(model, torch.zeros(1, 1, WINDOW), str(path), opset_version=15, input_names=["x"],
                      output_names=["y"], dynamic_axes={"x": {0: "N", 2: "T"}, "y": {0: "N", 1: "T"}})
    exported = onnx.load(str(path))
    for key, value in (("num_speakers", 3), ("powerset_max_classes", 2), ("num_classes", 7),
                       ("sample_rate", SAMPLE_RATE), ("window_size", WINDOW), ("receptive_field_size", 991),
                       ("receptive_field_shift", 270), ("model_type", "pyannote-segmentation-3.0")):
        entry = exported.metadata_props.add()
        entry.key, entry.value = key, str(value)
    onnx.save(exported, str(path))
    return exported


def export_embedding(model, path, fused=True):
    mode = torch.onnx.TrainingMode.EVAL if fused else torch.onnx.TrainingMode.PRESERVE
    torch.onnx.export(model, torch.ones(1, 200, 80), str(path), do_constant_folding=True, opset_version=14,
                      input_names=["feats"], output_names=["embs"], training=mode,
                      dynamic_axes={"feats": {0: "B", 1: "T"}, "embs": {0: "B"}})
    return onnx.load(str(path))


def initializer(graph, name):
    return next(tensor for tensor in graph.initializer if tensor.name == name)


def producer_chain(graph, name):
    """The initializer behind `name`, through Identity nodes."""
    producers = {output: node for node in graph.node for output in node.output}
    while name in producers and producers[name].op_type == "Identity":
        name = producers[name].input[0]
    return name


def write_onnx_variants(segmentation, out):
    """The exports, changed in one place each."""
    base = onnx.load(str(out / "segmentation.onnx"))

    stored = onnx.load(str(out / "segmentation.onnx"))
    conv = next(node for node in stored.graph.node if node.op_type == "Conv")
    with torch.no_grad():
        filters = segmentation.sincnet.conv1d[0].filterbank.filters()
    stored.graph.initializer.append(onnx.numpy_helper.from_array(filters.numpy(), "sinc_filters"))
    conv.input[1] = "sinc_filters"
    onnx.save(stored, str(out / "segmentation-stored-filters.onnx"))

    shape = onnx.load(str(out / "segmentation.onnx"))
    matmuls = [node for node in shape.graph.node if node.op_type == "MatMul" and node.input[1].startswith("onnx::")]
    tensor = initializer(shape.graph, producer_chain(shape.graph, matmuls[1].input[1]))
    tensor.CopyFrom(onnx.numpy_helper.from_array(np.zeros((9, 8), dtype=np.float32), tensor.name))
    onnx.save(shape, str(out / "wrong-shape.onnx"))

    op = onnx.load(str(out / "segmentation.onnx"))
    relu = next(node for node in op.graph.node if node.op_type == "LeakyRelu")
    relu.op_type = "Relu"
    del relu.attribute[:]
    onnx.save(op, str(out / "wrong-op.onnx"))

    name = onnx.load(str(out / "segmentation.onnx"))
    for tensor in name.graph.initializer:
        if tensor.name.endswith(("low_hz_", "band_hz_")):
            old = tensor.name
            tensor.name = old.replace("_hz_", "_edge")
            for node in name.graph.node:
                for i, value in enumerate(node.input):
                    if value == old:
                        node.input[i] = tensor.name
    onnx.save(name, str(out / "wrong-name.onnx"))

    one_way = onnx.load(str(out / "segmentation.onnx"))
    lstm = next(node for node in one_way.graph.node if node.op_type == "LSTM")
    next(a for a in lstm.attribute if a.name == "direction").s = b"forward"
    onnx.save(one_way, str(out / "one-way-lstm.onnx"))

    stride = onnx.load(str(out / "embedding.onnx"))
    halving = [node for node in stride.graph.node if node.op_type == "Conv" and
               any(a.name == "strides" and list(a.ints) == [2, 2] for a in node.attribute)]
    for node in halving[:2]:  # the first block of the second stage and its shortcut
        for a in node.attribute:
            if a.name == "strides":
                a.ints[:] = [1, 1]
    onnx.save(stride, str(out / "wrong-stride.onnx"))
    del base


def randomise_norms(model, generator):
    for module in model.modules():
        if isinstance(module, nn.BatchNorm2d):
            module.running_mean.copy_(torch.randn(module.num_features, generator=generator) * 0.1)
            module.running_var.copy_(torch.rand(module.num_features, generator=generator) + 0.5)
            module.weight.data.copy_(torch.rand(module.num_features, generator=generator) + 0.5)
            module.bias.data.copy_(torch.randn(module.num_features, generator=generator) * 0.1)
        if isinstance(module, nn.InstanceNorm1d):
            module.weight.data.copy_(torch.rand(module.num_features, generator=generator) + 0.5)
            module.bias.data.copy_(torch.randn(module.num_features, generator=generator) * 0.1)


def clip(seconds, generator):
    t = torch.arange(int(seconds * SAMPLE_RATE), dtype=torch.float64) / SAMPLE_RATE
    voice_a = 0.3 * torch.sin(2 * math.pi * 180 * t) * (torch.sin(2 * math.pi * 0.3 * t) > 0)
    voice_b = 0.2 * torch.sin(2 * math.pi * 420 * t + torch.sin(2 * math.pi * 3 * t)) * (torch.sin(2 * math.pi * 0.3 * t) <= 0)
    noise = 0.01 * torch.randn(t.shape, generator=generator, dtype=torch.float64)
    return (voice_a + voice_b + noise).to(torch.float32)


def main():
    converter, out = sys.argv[1], Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    torch.manual_seed(29)
    generator = torch.Generator().manual_seed(29)
    segmentation, embedding = PyanNet(), ResNet()
    with torch.no_grad():
        randomise_norms(segmentation, generator)
        randomise_norms(embedding, generator)
    segmentation.eval()
    embedding.eval()
    # Saved as the published checkpoints are: a dictionary with the weights under "state_dict" beside
    # objects of the training package, and the embedding network's weights under "resnet.".
    torch.save({"state_dict": segmentation.state_dict(), "pyannote.audio": {"metadata": Metadata()}},
               out / "segmentation.bin")
    torch.save({"state_dict": {"resnet." + k: v for k, v in embedding.state_dict().items()}}, out / "embedding.bin")
    mismatched = dict(segmentation.state_dict())
    mismatched["linear.1.weight"] = torch.randn(8, 9, generator=generator)
    torch.save(mismatched, out / "mismatch.bin")
    for network, name in (("segmentation", "segmentation"), ("embedding", "embedding"), ("segmentation", "mismatch")):
        subprocess.run([converter, network, str(out / f"{name}.bin"), str(out / f"{name}.gguf")], check=True)

    audio = clip(11, generator)
    windows = torch.stack([audio[:WINDOW], audio[SAMPLE_RATE:SAMPLE_RATE + WINDOW]])
    with torch.no_grad():
        scores = segmentation(windows.unsqueeze(1))
        frames = scores.shape[1]
        banks = torchaudio.compliance.kaldi.fbank(windows[:1] * 32768, num_mel_bins=80, frame_length=25,
                                                  frame_shift=10, dither=0.0, sample_frequency=SAMPLE_RATE,
                                                  window_type="hamming", use_energy=False)
        banks = banks - banks.mean(dim=0, keepdim=True)
        weights = torch.zeros(3, frames)
        weights[0, : frames // 2] = 1
        weights[1, frames // 3:] = 1
        weights[2] = (torch.rand(frames, generator=generator) > 0.5).float()
        embeddings = embedding(banks.unsqueeze(0), weights)
    for name, tensor in (("windows", windows), ("scores", scores), ("weights", weights), ("embeddings", embeddings)):
        tensor.numpy().astype("<f4").tofile(out / f"{name}.f32")

    export_segmentation(segmentation, out / "segmentation.onnx")
    mean_vec = torch.randn(embeddings.shape[1], generator=generator) * 0.1
    exported = ExportedEmbedding(WeSpeakerResNet(embedding), mean_vec).eval()
    export_embedding(exported, out / "embedding.onnx")
    export_embedding(exported, out / "embedding-unfused.onnx", fused=False)
    (embeddings - mean_vec).numpy().astype("<f4").tofile(out / "embeddings-onnx.f32")
    write_onnx_variants(segmentation, out)


if __name__ == "__main__":
    main()
