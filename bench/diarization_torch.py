#!/usr/bin/python3
"""Times the speaker-embedding network's CPU forward in PyTorch on the windows the diarization bench
measures, for its comparison: the ResNet of tests/platform/speech/diarization_reference.py at the
published dimensions (random weights; the time does not depend on them), the same threads, the same
windows per pass. Filter banks are made before the clock starts, as the bench's own figure counts the
network alone.

  diarization_torch.py REFERENCE WINDOWS_F32 SAMPLES_PER_WINDOW PER_PASS THREADS

Prints the seconds of the forward passes over all windows.
"""

import importlib.util
import sys
import time

import torch
import torchaudio


def main():
    reference, path, samples, per_pass, threads = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    torch.set_num_threads(threads)
    found = importlib.util.spec_from_file_location("diarization_reference", reference)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    network = module.ResNet(channels=32, bins=80, dimension=256).eval()

    with open(path, "rb") as file:
        audio = torch.frombuffer(bytearray(file.read()), dtype=torch.float32).reshape(-1, samples)
    banks = []
    for window in audio:
        b = torchaudio.compliance.kaldi.fbank(window.unsqueeze(0) * 32768, num_mel_bins=80, frame_length=25,
                                              frame_shift=10, dither=0.0, sample_frequency=16000,
                                              window_type="hamming", use_energy=False)
        banks.append(b - b.mean(dim=0, keepdim=True))
    banks = torch.stack(banks)  # (windows, frames, bins)
    weights = torch.ones(1, banks.shape[1])

    def forward(batch):
        x = batch.permute(0, 2, 1).unsqueeze(1)
        x = torch.relu(network.bn1(network.conv1(x)))
        x = network.layer4(network.layer3(network.layer2(network.layer1(x))))
        # One voice per window through the statistics pooling and the embedding layer.
        sequences = x.reshape(x.shape[0], -1, x.shape[-1])
        w = torch.nn.functional.interpolate(weights.unsqueeze(0), size=sequences.shape[-1], mode="nearest")[0]
        mean = (sequences * w).sum(dim=2) / (w.sum() + 1e-8)
        var = ((sequences - mean[:, :, None]) ** 2 * w).sum(dim=2) / (w.sum() - (w * w).sum() / w.sum() + 1e-8)
        return network.seg_1(torch.cat([mean, torch.sqrt(var)], dim=1))

    with torch.no_grad():
        forward(banks[:1])  # the first pass sets up PyTorch's kernels
        start = time.perf_counter()
        for first in range(0, banks.shape[0], per_pass):
            forward(banks[first:first + per_pass])
        print(time.perf_counter() - start)


if __name__ == "__main__":
    main()
