# SPDX-License-Identifier: MIT
# Draws a few periods of each phase of the pin test as QEMU recorded the
# PWM line, one panel per phase, from the files that measure.py writes.
#
# Usage: gnuplot -e "folder='OUTPUT_FOLDER'" plot.gp (writes pulses.png there)
load folder.'/phases.gp'
set terminal pngcairo size 1500,1020 font "sans,10"
set output folder.'/pulses.png'
columns = 3
rows = (phase_count + columns - 1) / columns
set multiplot layout rows, columns \
  title "Dutyport driving pwm-gpio on a PL061 line: the line as QEMU recorded it" font ",13"
set key off
set xlabel "ms"
set autoscale xfix
set yrange [-0.25:1.4]
set ytics ("0" 0, "1" 1)
set grid xtics ytics
do for [phase = 1:phase_count] {
  set title phase_title[phase] font ",9"
  plot folder.'/pulses.dat' index (phase - 1) using 1:2 \
    with lines linewidth 2 linecolor rgb "#1f5fa8"
}
unset multiplot
