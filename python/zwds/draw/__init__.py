"""Drawing the model: plain data, Markdown, the terminal grid and the square picture. These
modules read charts and horoscopes; the model imports them only when an output is asked for.

    codes       a chart read by its codes, and the names of the codes in one language
    view        the shared chart view that the grid and the picture lay out
    grid        the chart as a terminal grid
    flowgrid    the horoscope layer by layer, for `zwds flow`
    picture     the chart as SVG (and PNG through CairoSVG)
    plain       to_dict: the chart and horoscope as plain data
    summary     chart_summary: a chart's plain data by palace index
    text        to_text: deterministic Markdown
"""
