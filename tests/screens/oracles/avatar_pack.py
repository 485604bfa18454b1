#!/usr/bin/env python3
"""Works out, from the pack as written (155 rows of number, key and search
words; 12 colour pairs), what each avatar code of the input parses to and
what each query finds, and prints the pack itself, as one JSON document."""
import json
import re
import sys

PACK = """
0 | paw | paw cat dog pet animal
1 | rabbit | rabbit bunny hare
2 | bird | bird dash sparrow
3 | bee | bee insect flower nature
4 | bug | bug beetle insect
5 | fish | fish sea
6 | hook | fish hook angling
7 | egg | egg
8 | pig | pig piggy savings
9 | leaf | leaf eco green plant
10 | flower | flower rose bloom
11 | lotus | lotus spa calm
12 | vintage | flower daisy vintage
13 | tree | tree park
14 | forest | forest trees woods
15 | grass | grass field meadow
16 | mountain | mountain terrain peak
17 | landscape | landscape hills
18 | volcano | volcano lava
19 | sun | sun sunny day
20 | moon | moon night crescent
21 | star | star
22 | sparkle | sparkle magic stars
23 | bolt | bolt lightning thunder energy
24 | flame | fire flame hot
25 | hot | hot trending flame
26 | drop | water drop rain
27 | wave | wave sea ocean
28 | wind | wind air breeze
29 | snow | snow snowflake ice cold winter
30 | cloud | cloud sky
31 | storm | storm thunder rain
32 | rainbow | rainbow arc
33 | globe | globe earth world planet
34 | rocket | rocket launch space
35 | ship | rocket spaceship
36 | satellite | satellite orbit space
37 | twilight | twilight dusk dawn horizon
38 | flare | flare sun burst
39 | anchor | anchor sea harbour
40 | sail | sail boat yacht
41 | boat | boat ferry ship
42 | plane | plane flight travel
43 | train | train rail
44 | car | car drive
45 | truck | truck lorry shipping
46 | bike | bike bicycle cycle
47 | moto | motorbike scooter
48 | tractor | tractor farm
49 | home | home cottage house
50 | city | city skyline town
51 | castle | castle fort palace
52 | factory | factory industry
53 | compass | compass explore direction
54 | map | map route
55 | key | key
56 | lock | lock secure private
57 | shield | shield guard
58 | diamond | diamond gem jewel
59 | trophy | trophy cup winner
60 | medal | medal honour
61 | crown | crown premium ribbon
62 | hourglass | hourglass time sand
63 | clock | clock time
64 | umbrella | umbrella beach parasol
65 | bulb | bulb idea light
66 | puzzle | puzzle piece
67 | dice | dice casino game luck
68 | toy | toy windmill pinwheel
69 | party | party celebration confetti
70 | festival | festival tent circus
71 | cake | cake birthday
72 | coffee | coffee cup mug
73 | tea | tea cafe cup
74 | pizza | pizza slice
75 | ramen | ramen noodles bowl
76 | icecream | ice cream cone
77 | cookie | cookie biscuit
78 | bread | bread croissant bakery
79 | burger | burger lunch
80 | wine | wine glass
81 | fork | fork knife restaurant food
82 | football | football soccer ball
83 | cricket | cricket bat
84 | basketball | basketball hoop
85 | tennis | tennis racket
86 | volleyball | volleyball
87 | baseball | baseball
88 | golf | golf
89 | hockey | hockey stick
90 | helmet | helmet racing motorsport
91 | gamepad | gamepad games controller
92 | dumbbell | dumbbell gym fitness
93 | yoga | yoga meditation calm
94 | martial | karate martial arts
95 | hike | hike walk trek
96 | surf | surf board wave
97 | ski | ski snow
98 | skate | skate skateboard
99 | swim | swim pool
100 | kayak | kayak canoe paddle
101 | dive | scuba dive ocean
102 | glide | paraglide fly
103 | note | music note song
104 | piano | piano keys
105 | headphones | headphones listen
106 | mic | mic microphone voice
107 | radio | radio
108 | film | film movie clapper
109 | theatre | theatre cinema masks
110 | palette | palette paint art
111 | brush | brush paint
112 | camera | camera photo
113 | video | video camera
114 | book | book read
115 | school | school graduate cap
116 | science | science flask lab
117 | dna | dna biology microscope
118 | maths | maths calculator numbers
119 | function | function sigma sum
120 | chip | chip cpu tech
121 | terminal | terminal shell code
122 | code | code brackets dev
123 | robot | robot bot ai
124 | arm | robot arm factory
125 | tools | tools handyman
126 | wrench | wrench build
127 | mind | mind brain psychology
128 | heart | heart love
129 | smile | smile happy face
130 | mood | mood face
131 | face | face person
132 | infinity | infinity loop
133 | triangle | triangle shape
134 | hexagon | hexagon shape
135 | pentagon | pentagon shape
136 | square | square shape
137 | circle | circle dot shape
138 | dots | dots grid pattern
139 | scribble | scribble gesture line
140 | radar | radar scan
141 | hub | hub network nodes
142 | spoke | spoke wheel network
143 | eq | equaliser sound bars
144 | bubbles | bubbles chart
145 | flag | flag
146 | megaphone | megaphone announce
147 | chat | chat forum talk
148 | mail | mail letter envelope
149 | send | send paper plane
150 | temple | temple hindu
151 | church | church
152 | mosque | mosque
153 | pagoda | temple buddhist pagoda
154 | synagogue | synagogue
"""

PAIRS = """
0 | 0xFF0B6AEF | 0xFFA504EC
1 | 0xFF00A6C4 | 0xFF0B6AEF
2 | 0xFF2E9E5B | 0xFF00BF78
3 | 0xFFF08A24 | 0xFFE94E77
4 | 0xFF7C4DFF | 0xFFE94E9C
5 | 0xFFD4AF37 | 0xFFF08A24
6 | 0xFF445B74 | 0xFF1B2838
7 | 0xFFB8263B | 0xFF7A1B2E
8 | 0xFF00897B | 0xFF2F8F6B
9 | 0xFF3F51B5 | 0xFF7C4DFF
10 | 0xFFE05C8A | 0xFFF2B01E
11 | 0xFF6B9E2F | 0xFFB0782A
"""


def rows(text):
    return [[cell.strip() for cell in line.split("|")] for line in text.strip().splitlines()]


GLYPHS = [(key, words) for _, key, words in rows(PACK)]
KEYS = {key: i for i, (key, _) in enumerate(GLYPHS)}
COLOURS = [(int(a, 16), int(b, 16)) for _, a, b in rows(PAIRS)]


def parse(code):
    colon = code.find(":")
    if colon <= 0:
        return None
    key, colour = code[:colon], code[colon + 1:]
    if key not in KEYS or not re.fullmatch(r"[+-]?[0-9]+", colour, flags=re.ASCII):
        return None
    n = int(colour)
    if not 0 <= n < len(COLOURS):
        return None
    return {"key": key, "colour": n}


def search(query):
    pieces = [p for p in re.split(r"\s+", query.lower()) if p]
    return [key for key, words in GLYPHS if all(p in key or p in words for p in pieces)]


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    assert len(GLYPHS) == 155 and len(KEYS) == 155 and [i for i, _, _ in rows(PACK)] == [str(i) for i in range(155)]
    print(json.dumps({
        "pack": [{"key": key, "words": words} for key, words in GLYPHS],
        "colours": [[a, b] for a, b in COLOURS],
        "parsed": [parse(c) for c in request["codes"]],
        "found": [search(q) for q in request["queries"]],
    }))


main()
