# The part of a movra run that a function belongs to, by its name: the reader
# (numbers and records read from the text), the line (the sample line of
# a.out formatted) or the rest (the passes' own loops, the output buffer,
# start-up). One list for bench/profile_parts.sh, which splits perf's samples,
# and bench/instructions.sh --parts, which splits callgrind's counts.
function partOf(symbol) {
    if (symbol ~ /formatSampleLine|(^|[: ])put[A-Z]|format[EFG]\(|writeField|decimal1[78]|scaledFloor|settleFloor|toDecimalDigits|roundDigits/)
        return "line"
    if (symbol ~ /readPlain|readLoneRecord|readRecord|readTimes|scanNumber|scan[A-Z]|[Ss]can|plainNumberValue|decimalToDouble|exactToDouble|numberTextToDouble|refill|nextByte|Kernel/)
        return "reader"
    return "rest"
}
