#!/usr/bin/env python3
# Writes the stream fuzzer's seeds into fuzz/corpus/stream: a board found and synchronised as the
# link reads it (the first byte picks the mode, the capture and the bytes arriving per tick),
# then raw or angle frames, with NaN readings, a shifted stream, a slip and a board reset.
# Run from the repository's root: python3 fuzz/make_stream_seeds.py
import struct, math
D='fuzz/corpus/stream/'
def frame(i):
    t=i*0.05
    a=(3*math.sin(t),2*math.cos(t),256.0)
    m=(300*math.cos(t),300*math.sin(t),-120.0+20*math.sin(0.3*t))
    g=(1.0,-2.0,0.5)
    return struct.pack('<9f',*a,*m,*g)
def frames(a,b): return b"".join(frame(i) for i in range(a,b))
def head(setup):
    # The link waits for 50 banner bytes, then purges what has arrived and looks for the
    # synchronisation answer within the next 50: the text fills exactly the chunks that the
    # banner wait takes in.
    chunk=1+(setup>>2)*8
    took=-(-50//chunk)*chunk
    text=b"\r"+b"#YPR=12.50,-3.25,1.00\r\n"*8
    return bytes([setup])+text[:took]+b"#SYNCH00\r\n"
def rehead(name, setup):
    old=open(D+name,'rb').read()
    rest=old[old.index(b"#SYNCH00\r\n")+10:]
    open(D+name,'wb').write(head(setup)+rest)
rehead('capture.bin',0x13)
rehead('capture-nan.bin',(2<<2)|3)   # calibration, capturing, 17 bytes a tick
rehead('test-mode.bin',(2<<2))       # mode Test, 17 bytes a tick
rehead('shifted.bin',0x0d)
h=head((3<<2)|3)  # calibration, capturing, 25 bytes a tick
# A 12-byte slip after a confirmed check: the next check's answer lands off the frames'
# boundaries, then the board answers the resynchronisation.
s=h+frames(0,35)+b"#SYNCH10\r\n"+frames(35,55)+frame(55)[12:]+frames(56,72)+b"#SYNCH11\r\n"
s+=b"x"*30+b"#SYNCH00\r\n"+frames(72,150)
open(D+'slipped.bin','wb').write(s)
# A board reset mid-capture: a frame cut short, its text banner, then the resynchronisation.
r=h+frames(0,35)+b"#SYNCH10\r\n"+frames(35,50)+frame(50)[:20]+b"#YPR=12.50,-3.25,1.00\r\n"*4
r+=b"#SYNCH00\r\n"+frames(51,120)
open(D+'reset.bin','wb').write(r)
