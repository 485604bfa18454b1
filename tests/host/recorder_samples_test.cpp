// The recorder's rate conversion, mixing and WAV file against an independent
// NumPy reading of the same rules, and the file's bytes against its layout.

#include "host/recording_mixer.h"
#include "host/source_converter.h"
#include "host/wav_writer.h"
#include "tests/support/python_oracle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace velkani::host {
namespace {

// One source format and the frame counts of its successive packets. A silent case still carries
// the tone in its bytes; only the flag given to the converter and the oracle says to treat it as
// silence.
struct ConvertCase {
    const char* name;
    SourceFormat format;
    std::vector<int> packetFrames;
    bool silent = false;
};

// A tone with some of every channel, as the device's sample type.
Json packetValues(const SourceFormat& format, int frames, int offset)
{
    // Values are interleaved by channel. The frame number starts at the offset so the tone runs on
    // across packets: packets of 301, 1 and 299 frames start at 0, 301 and 302.
    Json values = Json::array();
    for (int frame = offset; frame < offset + frames; ++frame) {
        for (int channel = 0; channel < format.channels; ++channel) {
            // The 0.9 amplitude keeps the scaled values in range, with a 16-bit peak near 29490.
            // The phase shift per channel makes the channels differ, so dropping or swapping one
            // changes the samples.
            const double x = 0.9 * std::sin(frame * 0.07 + channel * 0.5);
            if (format.isFloat)
                values.push_back(float(x));
            else if (format.bits == 16)
                values.push_back(int(std::lround(x * 32767)));
            else
                values.push_back(std::int64_t(std::llround(x * 2147483647.0)));
        }
    }
    return values;
}

// Lays the values out as the device would deliver them, in the machine's own byte order: two bytes
// for a 16-bit sample, four for a float or 32-bit one. It must follow the same format choice as
// packetValues, or the numbers are read back as the wrong type.
std::vector<unsigned char> packetBytes(const SourceFormat& format, const Json& values)
{
    std::vector<unsigned char> bytes;
    for (const auto& value : values) {
        unsigned char raw[4];
        std::size_t size = 4;
        if (format.isFloat) {
            const float v = value.get<float>();
            std::memcpy(raw, &v, 4);
        } else if (format.bits == 16) {
            const auto v = std::int16_t(value.get<int>());
            std::memcpy(raw, &v, 2);
            size = 2;
        } else {
            const auto v = std::int32_t(value.get<std::int64_t>());
            std::memcpy(raw, &v, 4);
        }
        bytes.insert(bytes.end(), raw, raw + size);
    }
    return bytes;
}

std::vector<std::int16_t> samples(const Json& values)
{
    return values.get<std::vector<std::int16_t>>();
}

// Each case goes down two paths from the same numbers: the oracle reads them as JSON, the C++
// classes as raw bytes or pending samples. The oracle runs once for all cases, and results are
// matched to cases by index, so the input order must stay the same as the C++ order.
TEST(RecorderSamples, ConverterAndMixerAgreeWithNumPy)
{
    const std::vector<ConvertCase> converts = {
        { "48 kHz float mono, every third sample", { 1, 32, true, 48000 }, { 480, 481, 7 } },
        { "44.1 kHz 16-bit stereo in one packet", { 2, 16, false, 44100 }, { 882 } },
        { "24 kHz 32-bit stereo across packets, one of a single frame", { 2, 32, false, 24000 }, { 301, 1, 299 } },
        { "8 kHz float mono, upsampled", { 1, 32, true, 8000 }, { 100, 100 } },
        { "a silent 48 kHz packet", { 1, 32, true, 48000 }, { 96 }, true },
    };
    // Adding this list to itself leaves the 16-bit range at both ends: 32767 + 32767 = 65534 and
    // -32768 - 32768 = -65536.
    std::vector<std::int16_t> fullScale = { 32767, -32768, 16384, -1, 0 };
    std::vector<std::int16_t> ramp;
    // The ramp rises by 37 a sample from -32768 to 30095 and does not wrap, since 1699 * 37 =
    // 62863 stays below 65536. Each value is therefore unique, and a lost or shifted sample shows.
    for (int i = 0; i < 1700; ++i)
        ramp.push_back(std::int16_t((i * 37) % 65536 - 32768));
    // Each mix case: cycles of new microphone and output samples.
    const std::vector<
        std::pair<const char*, std::vector<std::pair<std::vector<std::int16_t>, std::vector<std::int16_t>>>>>
        mixes = {
            { "both sources at full scale in phase", { { fullScale, fullScale } } },
            { "the microphone alone, under the bound until the end", { { { ramp.begin(), ramp.begin() + 100 }, {} } } },
            { "the output silent past the pending bound",
                { { { ramp.begin(), ramp.begin() + 900 }, {} }, { { ramp.begin() + 900, ramp.end() }, {} } } },
            { "the output behind, then catching up",
                { { ramp, { fullScale.begin(), fullScale.begin() + 2 } }, { {}, fullScale } } },
        };

    Json input = { { "convert", Json::array() }, { "mix", Json::array() } };
    // The packets sent to the oracle are kept here, so the converter later gets the same values.
    std::vector<std::vector<Json>> convertPackets;
    for (const auto& c : converts) {
        Json packets = Json::array();
        convertPackets.emplace_back();
        int offset = 0;
        for (int frames : c.packetFrames) {
            convertPackets.back().push_back(packetValues(c.format, frames, offset));
            packets.push_back(convertPackets.back().back());
            offset += frames;
        }
        input["convert"].push_back({ { "channels", c.format.channels }, { "bits", c.format.bits },
            { "float", c.format.isFloat }, { "rate", c.format.rate }, { "packets", packets }, { "silent", c.silent } });
    }
    for (const auto& [name, cycles] : mixes) {
        Json list = Json::array();
        for (const auto& [mic, out] : cycles)
            list.push_back({ { "mic", mic }, { "out", out } });
        input["mix"].push_back({ { "cycles", list } });
    }

    const test::OracleRun run
        = test::runPythonOracle(QStringLiteral("tests/host/oracle/recorder_samples_oracle.py"), input);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    for (std::size_t i = 0; i < converts.size(); ++i) {
        SCOPED_TRACE(converts[i].name);
        // One converter serves all packets of a case, because its position must carry over the
        // packet edges. At 48 kHz the 481-frame packet is not a multiple of three, so the step of
        // three has to continue into the packet after it.
        SourceConverter converter;
        converter.open(converts[i].format);
        std::vector<std::int16_t> out;
        for (const Json& packet : convertPackets[i]) {
            const std::vector<unsigned char> bytes = packetBytes(converts[i].format, packet);
            // The packet's size counts values, not frames: 882 stereo frames are 1764 values,
            // divided by 2 channels.
            const std::size_t frames = packet.size() / converts[i].format.channels;
            converter.convert(bytes.data(), frames, converts[i].silent, out);
        }
        EXPECT_EQ(out, samples(run.output["convert"][i]));
        // Two empty results would compare equal, so the output must also hold something.
        EXPECT_FALSE(out.empty());
    }
    for (std::size_t i = 0; i < mixes.size(); ++i) {
        SCOPED_TRACE(mixes[i].first);
        RecordingMixer mixer;
        const Json& expected = run.output["mix"][i];
        for (std::size_t cycle = 0; cycle < mixes[i].second.size(); ++cycle) {
            const auto& [mic, out] = mixes[i].second[cycle];
            // New samples are added behind whatever the last cycle left pending, so a cycle's
            // result depends on the ones before it.
            mixer.microphonePending().insert(mixer.microphonePending().end(), mic.begin(), mic.end());
            mixer.outputPending().insert(mixer.outputPending().end(), out.begin(), out.end());
            EXPECT_EQ(mixer.takeCycle(), samples(expected["cycles"][cycle])) << "cycle " << cycle;
        }
        // The drain comes after the last cycle and returns what the cycles still held back, so no
        // sample goes unchecked.
        EXPECT_EQ(mixer.takeAll(), samples(expected["drain"]));
    }
}

TEST(RecorderSamples, FullScaleSumsClampToTheSymmetricLimits)
{
    RecordingMixer mixer;
    mixer.microphonePending() = { 32767, -32768 };
    mixer.outputPending() = { 32767, -32768 };
    // The sums are 65534 and -65536. The lower one stops at -32767, not at -32768, so both limits
    // have the same size.
    EXPECT_EQ(mixer.takeCycle(), (std::vector<std::int16_t> { 32767, -32767 }));
}

TEST(RecorderSamples, WavFileHoldsItsHeaderSizesAndOwnerOnlyMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("call.wav"));
    {
        // The old file is longer than a header and readable by others, so the size and mode checks
        // below prove that opening resets both.
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write(QByteArray(100, 'x'));
        existing.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    WavWriter writer;
    ASSERT_TRUE(writer.open(path));
    EXPECT_EQ(QFileInfo(path).size(), 44) << "an existing file is truncated";
    const std::vector<std::int16_t> written = { 1, -2, 32767, -32768, 5 };
    // The result counts samples, 5 here, not the 10 bytes they take.
    EXPECT_EQ(writer.append(written), written.size());
    writer.finish();

    const Json read
        = test::runPythonOracle(QStringLiteral("tests/host/oracle/wav_oracle.py"), { { "path", path.toStdString() } })
              .output;
    // The sizes follow from five mono 16-bit samples: 5 * 2 = 10 data bytes, 16000 * 2 = 32000
    // bytes a second, and a RIFF size of 46, which is the 54-byte file without its first 8 bytes.
    const Json expected = { { "riff", "RIFF" }, { "wave", "WAVE" }, { "fmt", "fmt " }, { "fmt_size", 16 },
        { "format", 1 }, { "channels", 1 }, { "rate", 16000 }, { "byte_rate", 32000 }, { "block_align", 2 },
        { "bits", 16 }, { "data", "data" }, { "riff_size", 36 + 10 }, { "data_size", 10 }, { "file_size", 44 + 10 },
        { "frames", 5 }, { "samples_head", { 1, -2, 32767, -32768, 5 } } };
    // A field the oracle leaves out reads as null, so it fails under its own name.
    for (const auto& [key, value] : expected.items())
        EXPECT_EQ(read.value(key, Json()), value) << key;
    struct stat info { };
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    // Opening in a folder that does not exist must fail without creating the folder.
    EXPECT_FALSE(WavWriter().open(dir.filePath(QStringLiteral("missing/call.wav"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));
}

} // namespace
} // namespace velkani::host
