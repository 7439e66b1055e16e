// The peer's key of songs for bench/key.sh: essentia.js 0.1.3's KeyExtractor with the "edma"
// profile, on raw mono 32-bit float files at 44.1 kHz. Prints "KEY major|minor STRENGTH FILE"
// per file. Run by node from the bench script only; never part of Tornel.
const fs = require('fs');
const { Essentia, EssentiaWASM } = require('essentia.js');
const essentia = new Essentia(EssentiaWASM);
for (const file of process.argv.slice(2)) {
    const bytes = fs.readFileSync(file);
    const samples = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
    const vector = essentia.arrayToVector(samples);
    const r = essentia.KeyExtractor(vector, true, 4096, 4096, 12, 3500, 60, 25, 0.2, 'edma', 44100, 0.0001, 440,
                                    'cosine', 'hann');
    console.log(`${r.key} ${r.scale} ${r.strength.toFixed(2)} ${file}`);
    vector.delete();
}
