# Two passes over one input given twice on the command line:
#   awk -v lower=0 -v upper=20 -f twopass.awk input input
# The first pass averages the amplitudes inside [lower, upper]; the second
# writes every sample with that mean removed to a.out.
NR == FNR {
    total++
    if ($1 + 0 >= lower + 0 && !($1 + 0 > upper + 0)) { sum += $2; inside++ }
    next
}
FNR == 1 {
    if (inside == 0) { print "\n No samples in limit range. "; exit 1 }
    ave = sum / inside
    printf "\n     total samples= %d \n samples in domain= %d \n  ave= %9.4g \n\n", total, inside, ave
}
{ printf "%15.8e %10.5f \n", $1, $2 - ave > "a.out" }
END {
    if (inside == 0 && total == 0) { print "\n No samples in limit range. "; exit 1 }
    close("a.out")
}
